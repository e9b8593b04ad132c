#include "platform/linux/TemporaryDirectory.h"

#include <cstdlib>
#include <sys/stat.h>

namespace platform::linux_impl {

std::string temporaryDirectory() {
  const char *fromEnvironment = std::getenv("TMPDIR");
  std::string directory = fromEnvironment ? fromEnvironment : "";
  while (directory.size() > 1 && directory.back() == '/')
    directory.pop_back();
  struct stat info;
  if (directory.starts_with('/') && stat(directory.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode))
    return directory;
  return "/tmp";
}

} // namespace platform::linux_impl
