/*
 * Resolves the home, data and config folders from an environment map. Each folder uses its
 * variable only when that value is absolute, else a fallback, and trailing slashes are removed.
 * The ProcessInfo overload supplies the real environment and database home, and
 * attachmentsFolderPath builds on dataHome.
 */
#include "settings/UserFolders.h"

namespace {

// The variable's value when it is an absolute path; relative ones are
// invalid and ignored.
std::string absoluteOr(const std::map<std::string, std::string> &environment,
                       const char *name, const std::string &fallback) {
  auto it = environment.find(name);
  if (it != environment.end() && it->second.starts_with('/'))
    return it->second;
  return fallback;
}

std::string withoutTrailingSlash(std::string path) {
  // Stops at one character, so "/" stays root while "/home/a//" becomes "/home/a".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

} // namespace

UserFolders userFolders(const std::map<std::string, std::string> &environment,
                        const std::string &databaseHome) {
  UserFolders folders;
  folders.home =
      withoutTrailingSlash(absoluteOr(environment, "HOME", databaseHome));
  // With a root home the fallbacks read "/.local/share" rather than "//.local/share". The
  // databaseHome fallback itself is not checked for being absolute.
  std::string base = folders.home == "/" ? "" : folders.home;
  folders.dataHome = withoutTrailingSlash(
      absoluteOr(environment, "XDG_DATA_HOME", base + "/.local/share"));
  folders.configHome = withoutTrailingSlash(
      absoluteOr(environment, "XDG_CONFIG_HOME", base + "/.config"));
  return folders;
}

UserFolders userFolders(platform::ProcessInfo &processInfo) {
  return userFolders(processInfo.environment(), processInfo.homeDirectory());
}

std::string attachmentsFolderPath(const UserFolders &folders) {
  // The same root guard keeps the path from starting with "//".
  return (folders.dataHome == "/" ? "" : folders.dataHome) +
         "/Zarvo Diduz/attachments";
}
