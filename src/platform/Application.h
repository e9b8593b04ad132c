#pragma once

#include <functional>

namespace platform {

struct ApplicationLifecycle {
  std::function<void()> didFinishLaunching;
  std::function<void()> willTerminate;
};

class Application {
public:
  virtual ~Application() = default;
  // Runs the main loop until terminate(); calls didFinishLaunching once
  // from inside it.
  virtual void run(ApplicationLifecycle lifecycle) = 0;
  // Calls willTerminate, then ends the main loop. Main thread only.
  virtual void terminate() = 0;
  // Brings the application's windows in front of other applications.
  virtual void activateIgnoringOtherApps() = 0;
};

} // namespace platform
