#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/linux/GtkMainLoop.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/ResourceLimits.h"
#include "platform/linux/SessionBusActions.h"
#include "shell/AppDelegate.h"
#include "update/BundleSwap.h"

namespace {

constexpr double kChildrenWait = 2;

// The action a --toggle or --voice-call argument asks for, else "".
std::string requestedAction(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--toggle")
      return "toggle";
    if (argument == "--voice-call")
      return "voice-call";
  }
  return "";
}

// Hands `action` to the copy that runs already. True when this process is
// done, with `status` to exit with; false when it should start the
// application itself.
bool handOver(const std::string &action, int &status) {
  using platform::linux_impl::SessionBusActions;
  auto bundle = platform::linux_impl::PlistBundle::locate();
  std::string id = bundle ? bundle->infoString("CFBundleIdentifier")
                                .value_or("app.quorin.razod")
                          : "app.quorin.razod";
  std::string error;
  switch (SessionBusActions::send(id, action, error)) {
  case SessionBusActions::Delivery::delivered:
    status = 0;
    return true;
  case SessionBusActions::Delivery::failed:
    std::fprintf(stderr, "Quorin: the running copy did not take it: %s\n",
                 error.c_str());
    status = 1;
    return true;
  case SessionBusActions::Delivery::noCopy:
    break;
  }
  // Only the toggle starts the application: it then opens the panel.
  if (action == "toggle")
    return false;
  std::fprintf(stderr, "Quorin is not running.\n");
  status = 1;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  // The installer's swap, run by the copy being replaced after it has ended.
  if (argc == 5 && std::string_view(argv[1]) == BundleSwap::installArgument) {
    platform::linux_impl::PosixFiles files;
    return BundleSwap::install(files, argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  std::string action = requestedAction(argc, argv);
  if (int status = 0; !action.empty() && handOver(action, status))
    return status;
  platform::linux_impl::GtkRuntime::startWithoutOpenGL();
  if (auto tooLow = platform::linux_impl::raiseResourceLimits()) {
    std::fprintf(stderr, "Quorin: %s\n", tooLow->c_str());
    platform::linux_impl::runStartUpAlert(
        {"Quorin couldn’t start",
         *tooLow + " Raise the limit and open Quorin again.", "Quit Quorin"});
    return 1;
  }
  std::string error;
  auto linux = platform::linux_impl::LinuxPlatform::create(error);
  if (!linux) {
    std::fprintf(stderr, "Quorin: %s\n", error.c_str());
    return 1;
  }
  if (!action.empty())
    linux->setLaunchAction(action);
  QuorinApp::main(linux->platform());
  int status = linux->exitStatus();
  // The server and WebKit's processes are ended and briefly waited for, so
  // that none still writes into the user's folders once the application has
  // gone. Transfers still in flight are abandoned rather than waited for;
  // every setting was written when it changed.
  platform::linux_impl::endChildProcesses(kChildrenWait);
  std::fflush(nullptr);
  _exit(status);
}
