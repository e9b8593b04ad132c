#include "shell/AppDelegate.h"
#include "update/QuorinUpdater.h"

// The page's "updateCheck", "updateDownload" and "updateInstall" messages.

void AppDelegate::checkForUpdates() { QuorinUpdater::shared().check(); }

void AppDelegate::downloadUpdate() { QuorinUpdater::shared().download(); }

void AppDelegate::installUpdate() {
  QuorinUpdater::shared().installAndRelaunch();
}
