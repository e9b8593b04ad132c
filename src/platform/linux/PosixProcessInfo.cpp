/*
 * Reads this process's environment into a map and finds the user's home directory from the
 * password database.
 */
#include "platform/linux/PosixProcessInfo.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform::linux_impl {

std::map<std::string, std::string> PosixProcessInfo::environment() {
  std::map<std::string, std::string> env;
  for (char **entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    // Entries without '=' or with an empty name are skipped; for a duplicate name emplace keeps
    // the first value.
    if (equals == std::string_view::npos || equals == 0)
      continue;
    env.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return env;
}

std::string PosixProcessInfo::homeDirectory() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, and 16384 bytes is used then.
  std::vector<char> buffer(size > 0 ? size : 16384);
  passwd entry;
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found && found->pw_dir)
    return found->pw_dir;
  // "/" when the user has no passwd entry or no home field.
  return "/";
}

} // namespace platform::linux_impl
