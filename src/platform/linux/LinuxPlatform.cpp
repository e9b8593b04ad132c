#include "platform/linux/LinuxPlatform.h"

#include <cstdlib>

#include "platform/linux/AppIndicatorStatusBar.h"
#include "platform/linux/ArchiveReleaseImages.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/DesktopNotices.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GioWorkspace.h"
#include "platform/linux/GtkMainLoop.h"
#include "platform/linux/GtkPanelFactory.h"
#include "platform/linux/GtkPasteboard.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/LinuxHotKeys.h"
#include "platform/linux/PixbufPictures.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/PosixProcessInfo.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/PosixSockets.h"
#include "platform/linux/PulseAudioEngine.h"
#include "platform/linux/SecretKeychain.h"
#include "platform/linux/SessionBusActions.h"
#include "platform/linux/SessionEnvironment.h"
#include "platform/linux/SystemLog.h"
#include "platform/linux/SystemRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/linux/WorkerPool.h"
#include "platform/linux/XInputMonitors.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/InstalledCopy.h"
#include "settings/UserFolders.h"

namespace platform::linux_impl {

namespace {
constexpr unsigned kWorkerThreads = 4;
} // namespace

struct LinuxPlatform::Services {
  Services(PlistBundle foundBundle, bool waylandSession)
      : bundle(std::move(foundBundle)),
        userDefaults(JsonUserDefaults::defaultPath(
            bundle.infoString("CFBundleIdentifier")
                .value_or("app.quorin.razod"),
            userFolders(processInfo).home)),
        hotKeys(waylandSession,
                bundle.infoString("CFBundleIdentifier")
                    .value_or("app.quorin.razod"),
                log, notices) {
    notices.setToggleCommand(commandLine(bundle, files, "--toggle"));
    // Told once the hot keys know whether the desktop keeps the shortcuts.
    if (waylandSession)
      gtk.whenReady([this] { notices.waylandSession(); });
  }

  GtkRuntime gtk;
  SystemLog log;
  DesktopNotices notices{log};
  GLibMainQueue mainQueue;
  WorkerPool workers{kWorkerThreads};
  CurlHttp http{workers, mainQueue};
  PosixProcesses processes;
  PosixFiles files;
  PosixProcessInfo processInfo;
  PlistBundle bundle;
  SessionBusActions busActions{
      bundle.infoString("CFBundleIdentifier").value_or("app.quorin.razod"),
      log};
  GtkMainLoop shell{gtk, log, notices, busActions};
  SystemRandom random;
  PointerLocator pointer{gtk};
  GdkScreens screens{gtk, pointer};
  GdkCursors cursors;
  GtkPanelFactory panels{
      gtk, cursors, &log, [this] {
        return loadWebKitViews(
            bundle.bundlePath() + "/Contents/Frameworks/quorin-webkit.so",
            bundle.bundlePath() + "/Contents/PlugIns/web-process", log);
      }};
  XInputMonitors eventMonitors{gtk, pointer, notices};
  JsonUserDefaults userDefaults;
  GioWorkspace workspace{log};
  GtkPasteboard pasteboard{gtk};
  PixbufPictures pictures;
  SystemWallClock wallClock;
  PulseAudioEngine audio{mainQueue, log};
  LinuxHotKeys hotKeys;
  AppIndicatorStatusBar statusBar{
      gtk, bundle.infoString("CFBundleIdentifier").value_or("app.quorin.razod"),
      bundle.resourcePath()};
  ArchiveReleaseImages releaseImages;
  SecretKeychain keychain{mainQueue, log};
  XdgAutostart loginItem{
      XdgAutostart::defaultFolder(userFolders(processInfo).home),
      bundle.infoString("CFBundleIdentifier").value_or("app.quorin.razod"),
      loginItemProgram(
          bundle.bundlePath(),
          bundle.bundlePath() + "/Contents/MacOS/" +
              bundle.infoString("CFBundleExecutable").value_or("Quorin"),
          files),
      bundle.infoString("CFBundleDisplayName").value_or("Quorin")};
  PosixSockets sockets;
  Platform platform{.application = shell,
                    .mainQueue = mainQueue,
                    .background = workers,
                    .processes = processes,
                    .http = http,
                    .files = files,
                    .processInfo = processInfo,
                    .bundle = bundle,
                    .random = random,
                    .alert = shell,
                    .log = log,
                    .screens = screens,
                    .userDefaults = userDefaults,
                    .panels = panels,
                    .eventMonitors = eventMonitors,
                    .cursors = cursors,
                    .workspace = workspace,
                    .audio = audio,
                    .hotKeys = hotKeys,
                    .statusBar = statusBar,
                    .releaseImages = releaseImages,
                    .pasteboard = pasteboard,
                    .pictures = pictures,
                    .wallClock = wallClock,
                    .keychain = keychain,
                    .loginItem = loginItem,
                    .sockets = sockets};
};

std::unique_ptr<LinuxPlatform> LinuxPlatform::create(std::string &error) {
  // Before any thread starts: the environment is not safe to change later.
  bool waylandSession = prepareSessionEnvironment();
  auto bundle = PlistBundle::locate();
  if (!bundle) {
    error = "the executable is not inside an application bundle "
            "(Quorin.app/Contents/Info.plist)";
    return nullptr;
  }
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) {
    error = "no display: DISPLAY must name a running X server";
    return nullptr;
  }
  return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(
      std::make_unique<Services>(std::move(*bundle), waylandSession)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<Services> services)
    : services_(std::move(services)) {}

LinuxPlatform::~LinuxPlatform() = default;

Platform &LinuxPlatform::platform() { return services_->platform; }

int LinuxPlatform::exitStatus() const { return services_->shell.exitStatus(); }

void LinuxPlatform::setLaunchAction(const std::string &action) {
  services_->shell.setLaunchAction(action);
}

} // namespace platform::linux_impl
