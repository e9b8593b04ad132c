#include "settings/InstalledCopy.h"

namespace {

std::string parentFolder(const std::string &path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

} // namespace

std::optional<std::string> installedLauncher(const std::string &bundlePath,
                                             platform::Files &files) {
  std::string folder = parentFolder(withoutTrailingSlash(bundlePath));
  constexpr std::string_view kLibrary = "/lib/quorin";
  if (!folder.ends_with(kLibrary))
    return std::nullopt;
  std::string launcher =
      folder.substr(0, folder.size() - kLibrary.size()) + "/bin/quorin";
  if (!files.isExecutableFile(launcher))
    return std::nullopt;
  return launcher;
}

std::string loginItemProgram(const std::string &bundlePath,
                             const std::string &executable,
                             platform::Files &files) {
  return installedLauncher(bundlePath, files).value_or(executable);
}

std::string commandLine(platform::Bundle &bundle, platform::Files &files,
                        const std::string &flag) {
  std::string path = loginItemProgram(
      bundle.bundlePath(),
      bundle.bundlePath() + "/Contents/MacOS/" +
          bundle.infoString("CFBundleExecutable").value_or("Quorin"),
      files);
  bool plain = path.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789/._-+") == std::string::npos;
  if (!plain) {
    std::string quoted = "'";
    for (char c : path)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    path = quoted + "'";
  }
  return path + " " + flag;
}

bool isPackageManaged(const std::string &bundlePath, bool replaceable) {
  return !replaceable || (bundlePath.starts_with("/usr/") &&
                          !bundlePath.starts_with("/usr/local/"));
}

bool isPackageManaged(platform::Bundle &bundle) {
  return isPackageManaged(bundle.bundlePath(), bundle.isReplaceable());
}
