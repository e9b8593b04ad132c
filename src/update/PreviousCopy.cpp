#include "shell/AppDelegate.h"

void AppDelegate::waitForPreviousCopy(std::function<void()> completion) {
  // Until the installer can relaunch the application there is never an
  // earlier copy to wait for; the completion still arrives asynchronously.
  platform.mainQueue.async(std::move(completion));
}
