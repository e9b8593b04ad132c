/*
 * Answers the updater's tool runs in process. `run` picks a handler by the tool's full path, and
 * each handler accepts only the exact argument shapes it knows. It then calls the image, copy,
 * signature and property-list helpers and turns their results into an exit status and message
 * text. An argument shape a handler does not know gives status 2 with "unsupported arguments".
 * Only `spctl` uses the release key kept at construction.
 */
#include "platform/linux/LinuxSystemTools.h"

#include <algorithm>

#include "platform/linux/BundleSignature.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/ImageArchive.h"
#include "platform/linux/PlistBundle.h"

namespace platform::linux_impl {

namespace {

using Arguments = std::vector<std::string>;

ToolResult usage(const std::string &tool) {
  return {2, tool + ": unsupported arguments\n"};
}

// The size check comes first so `std::equal` never reads past the end; {"-dv", "--verbose=2",
// "A.app"} starts with {"-dv", "--verbose=2"}.
bool startsWith(const Arguments &arguments, const Arguments &prefix) {
  return arguments.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), arguments.begin());
}

} // namespace

ToolResult LinuxSystemTools::run(const std::string &path,
                                 const std::vector<std::string> &arguments) {
  if (path == "/usr/bin/hdiutil")
    return hdiutil(arguments);
  if (path == "/usr/bin/codesign")
    return codesign(arguments);
  if (path == "/usr/sbin/spctl")
    return spctl(arguments);
  if (path == "/usr/bin/ditto")
    return ditto(arguments);
  // An unknown path gets -1 and no text, the answer for a tool that cannot be started.
  return {-1, ""};
}

ToolResult LinuxSystemTools::hdiutil(const Arguments &arguments) {
  if (arguments.size() >= 4 && arguments[0] == "attach") {
    // The search stops before the last argument, which is always the image, so the image path is
    // never taken for the flag.
    auto flag =
        std::find(arguments.begin(), arguments.end() - 1, "-mountpoint");
    // The flag sitting right before the image means no directory was given. For {"attach",
    // "-nobrowse", "-mountpoint", "/m", "x.dmg"}, the directory is "/m" and the image is "x.dmg";
    // other arguments are ignored.
    if (flag == arguments.end() - 1 || flag + 1 == arguments.end() - 1)
      return usage("hdiutil");
    if (auto error = attachImage(arguments.back(), *(flag + 1)))
      return {1, "hdiutil: attach failed - " + *error + "\n"};
    return {0, "/dev/disk-image\t\t" + *(flag + 1) + "\n"};
  }
  // Only {"detach", DIR} or {"detach", "-force", DIR} is accepted, so the directory is always the
  // last argument.
  if ((arguments.size() == 2 || arguments.size() == 3) &&
      arguments[0] == "detach" &&
      (arguments.size() == 2 || arguments[1] == "-force")) {
    if (!detachImage(arguments.back()))
      return {1, "hdiutil: detach failed - " + arguments.back() + "\n"};
    return {0, "\"" + arguments.back() + "\" ejected.\n"};
  }
  return usage("hdiutil");
}

ToolResult LinuxSystemTools::codesign(const Arguments &arguments) {
  if (arguments.size() == 4 &&
      startsWith(arguments, {"--verify", "--deep", "--strict"})) {
    const std::string &app = arguments.back();
    if (auto problem = verifyBundle(app))
      return {1, app + ": " + *problem + "\n"};
    return {0, ""};
  }
  if (arguments.size() == 3 && startsWith(arguments, {"-dv", "--verbose=2"})) {
    const std::string &app = arguments.back();
    auto key = signingKey(app);
    if (!key)
      return {1, app + ": code object is not signed at all\n"};
    // A missing Info.plist reads as an empty map, and `operator[]` then yields empty values
    // instead of failing.
    auto info = readInfoPlist(app + "/Contents/Info.plist");
    return {0, "Executable=" + app + "/Contents/MacOS/" +
                   info["CFBundleExecutable"] +
                   "\nIdentifier=" + info["CFBundleIdentifier"] +
                   "\nFormat=app bundle\nSignature size=64\nTeamIdentifier=" +
                   teamIdentifier(*key) + "\n"};
  }
  return usage("codesign");
}

ToolResult LinuxSystemTools::spctl(const Arguments &arguments) {
  if (arguments.size() != 4 || !startsWith(arguments, {"-a", "-t", "execute"}))
    return usage("spctl");
  const std::string &app = arguments.back();
  // The problem text becomes the `source=` line, with status 3 for a rejection.
  if (auto problem = checkNotarization(app, releaseKey_))
    return {3, app + ": rejected\nsource=" + *problem + "\n"};
  return {0, app + ": accepted\nsource=Notarized Developer ID\n"};
}

ToolResult LinuxSystemTools::ditto(const Arguments &arguments) {
  // Exactly a source and a destination are accepted; options are not.
  if (arguments.size() != 2)
    return usage("ditto");
  if (auto error = copyTree(arguments[0], arguments[1]))
    return {1, "ditto: " + *error + "\n"};
  return {0, ""};
}

} // namespace platform::linux_impl
