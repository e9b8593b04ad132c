#include <cstdio>
#include <unistd.h>

#include "platform/linux/LinuxPlatform.h"
#include "shell/AppDelegate.h"

int main() {
  std::string error;
  auto linux = platform::linux_impl::LinuxPlatform::create(error);
  if (!linux) {
    std::fprintf(stderr, "Quorin: %s\n", error.c_str());
    return 1;
  }
  QuorinApp::main(linux->platform());
  int status = linux->exitStatus();
  // Transfers still in flight are abandoned rather than waited for; every
  // setting was written when it changed.
  std::fflush(nullptr);
  _exit(status);
}
