#include <cstdio>
#include <unistd.h>

#include "platform/linux/LinuxPlatform.h"
#include "shell/AppDelegate.h"

int main(int argc, char **argv) {
  std::string error;
  auto linux = platform::linux_impl::LinuxPlatform::create(argc, argv, error);
  if (!linux) {
    std::fprintf(stderr, "Quorin: %s\n", error.c_str());
    return 1;
  }
  int status = QuorinApp::main(linux->platform());
  // Transfers still in flight are abandoned rather than waited for; every
  // setting was written when it changed.
  std::fflush(nullptr);
  _exit(status);
}
