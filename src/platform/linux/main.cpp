#include <algorithm>
#include <cstdio>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/GtkRuntime.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/PosixFileOperations.h"
#include "platform/linux/PosixProcesses.h"
#include "shell/AppDelegate.h"
#include "update/BundleSwap.h"

namespace {

constexpr double kChildrenWait = 2;
constexpr rlim_t kWantedDescriptors = 8192;

// A low soft limit on open descriptors (often 1024) is raised towards the
// hard one; the server inherits it.
void raiseDescriptorLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur >= kWantedDescriptors)
    return;
  limit.rlim_cur = std::min(limit.rlim_max, kWantedDescriptors);
  setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char **argv) {
  // The installer's swap, run by the copy being replaced after it has ended.
  if (argc == 5 && std::string_view(argv[1]) == BundleSwap::installArgument) {
    platform::linux_impl::PosixFileOperations files;
    return BundleSwap::install(files, argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  platform::linux_impl::GtkRuntime::startWithoutOpenGL();
  raiseDescriptorLimit();
  std::string error;
  auto linux = platform::linux_impl::LinuxPlatform::create(error);
  if (!linux) {
    std::fprintf(stderr, "Quorin: %s\n", error.c_str());
    return 1;
  }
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
