#include "update/BundleSwap.h"
#include "update/InstallerScript.h"
#include "update/PreviousCopyWait.h"
#include "update/QuorinUpdater.h"

// Swapping the staged app into place and relaunching.

namespace {

constexpr double kTerminateDelay = 0.3;
constexpr const char *kRelaunchFailed = "[Quorin] update relaunch failed: ";

std::string folderOf(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string backupNextTo(const std::string &current) {
  std::string folder = folderOf(current);
  return (folder == "/" ? "" : folder) + "/" + PreviousCopy::backupName;
}

} // namespace

void QuorinUpdater::installAndRelaunch() {
  if (!started_ || !stagedApp)
    return;
  platform::Files &files = services_.files;
  std::string current = services_.bundle.bundlePath();
  std::string backup = backupNextTo(current);
  files.removeItem(backup);
  if (!BundleSwap::swapIntoPlace(files, current, *stagedApp, backup)) {
    relaunchAfterExit(stagedApp);
    return;
  }
  stagedApp.reset();
  publish(UpdateState::restarting());

  std::weak_ptr<QuorinUpdater> weak = weak_from_this();
  Services services = services_;
  services_.processes.openApplication(
      current,
      {PreviousCopy::afterUpdateArgument,
       std::to_string(services_.processes.processIdentifier())},
      [weak, services](std::optional<std::string> failure) {
        services.mainQueue.async([weak, services, failure] {
          auto self = weak.lock();
          if (!self)
            return;
          if (!failure) {
            services.application.terminate();
            return;
          }
          services.log.line(kRelaunchFailed + *failure);
          self->relaunchAfterExit(std::nullopt);
        });
      });
}

void QuorinUpdater::relaunchAfterExit(std::optional<std::string> staged) {
  std::string current = services_.bundle.bundlePath();
  platform::ProcessLaunch installer;
  installer.executable = "/bin/sh";
  installer.arguments = {
      "-c", installerScript, "quorin-updater",
      std::to_string(services_.processes.processIdentifier()), current,
      staged.value_or(""), backupNextTo(current),
      // The running code, which can do the swap once this process has ended.
      current + "/Contents/MacOS/Quorin"};
  installer.workingDirectory = "/";
  installer.environment = services_.processInfo.environment();
  if (services_.processes.startDetached(installer)) {
    std::string text = UpdateProblem::install("couldn't start the installer")
                           .errorDescription();
    // Still staged: the page offers the install, not a check that would
    // return at once.
    publish(stagedApp && manifest
                ? UpdateState::installError(text, manifest->version)
                : UpdateState::error(text));
    return;
  }
  publish(UpdateState::restarting());
  platform::Application *application = &services_.application;
  services_.mainQueue.after(kTerminateDelay,
                            [application] { application->terminate(); });
}
