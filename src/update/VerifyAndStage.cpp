#include "update/VerifyAndStage.h"

#include <algorithm>
#include <cctype>

#include "update/FileDigest.h"

namespace {

constexpr const char *kHdiutil = "/usr/bin/hdiutil";
constexpr const char *kCodesign = "/usr/bin/codesign";
constexpr const char *kSpctl = "/usr/sbin/spctl";
constexpr const char *kDitto = "/usr/bin/ditto";
constexpr const char *kTeamPrefix = "TeamIdentifier=";

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string folderOf(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool verifies(platform::SystemTools &tools, const std::string &app) {
  return tools.run(kCodesign, {"--verify", "--deep", "--strict", app}).status ==
         0;
}

std::optional<UpdateProblem> checkIdentity(StagingServices &services,
                                           const std::string &app,
                                           const UpdateManifest &manifest) {
  auto info = services.files.propertyList(app + "/Contents/Info.plist");
  if (!info)
    return UpdateProblem::codesign("unexpected app or version");
  auto value = [&](const char *key) -> std::optional<std::string> {
    if (auto it = info->find(key); it != info->end())
      return it->second;
    return std::nullopt;
  };
  if (value("CFBundleIdentifier") != services.runningIdentifier ||
      value("CFBundleShortVersionString") != manifest.version ||
      value("CFBundleVersion") != manifest.build)
    return UpdateProblem::codesign("unexpected app or version");
  return std::nullopt;
}

// Steps 6 to 11: everything that needs the attached image.
StageResult checkAndCopy(StagingServices &services, const std::string &mount,
                         const UpdateManifest &manifest,
                         const std::string &target,
                         const std::string &ownTeam) {
  platform::SystemTools &tools = services.tools;
  std::string app = mount + "/Quorin.app";
  if (!services.files.exists(app))
    return UpdateProblem::codesign("no Quorin.app in the release image");
  if (!verifies(tools, app))
    return UpdateProblem::codesign("broken signature");
  if (teamID(tools, app) != ownTeam)
    return UpdateProblem::codesign("signed by a different developer");
  if (tools.run(kSpctl, {"-a", "-t", "execute", app}).status != 0)
    return UpdateProblem::codesign("not countersigned by the release key");
  if (auto problem = checkIdentity(services, app, manifest))
    return *problem;

  std::string staged = folderOf(target) + "/.Quorin-update.app";
  services.files.removeItem(staged);
  if (tools.run(kDitto, {app, staged}).status != 0 ||
      !verifies(tools, staged)) {
    services.files.removeItem(staged);
    return UpdateProblem::install("no write access next to " + target);
  }
  return staged;
}

} // namespace

std::optional<std::string> teamID(platform::SystemTools &tools,
                                  const std::string &path) {
  auto described = tools.run(kCodesign, {"-dv", "--verbose=2", path});
  std::size_t start = 0;
  const std::string &text = described.output;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.starts_with(kTeamPrefix))
      continue;
    auto value = line.substr(std::string_view(kTeamPrefix).size());
    if (value.empty() || value == "not set")
      return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

StageResult verifyAndStage(StagingServices services, const std::string &dmg,
                           const UpdateManifest &manifest,
                           const std::string &target) {
  platform::FileOperations &files = services.files;
  auto size = files.fileSize(dmg);
  if (!size || *size != manifest.size)
    return UpdateProblem::checksum();
  auto digest = sha256Of(files, dmg);
  if (!digest || lowercase(*digest) != lowercase(manifest.sha256))
    return UpdateProblem::checksum();
  auto ownTeam = teamID(services.tools, target);
  if (!ownTeam)
    return UpdateProblem::codesign(
        "this copy of Quorin is not signed by its developer");

  std::string mount = files.temporaryDirectory() + "/quorin-mnt-" +
                      services.random.uuidString();
  files.createDirectory(mount);
  if (services.tools
          .run(kHdiutil, {"attach", "-nobrowse", "-readonly", "-noautoopen",
                          "-mountpoint", mount, dmg})
          .status != 0) {
    // Nothing is mounted there; the empty folder goes too.
    files.removeItem(mount);
    return UpdateProblem::mount();
  }
  StageResult result =
      checkAndCopy(services, mount, manifest, target, *ownTeam);
  services.tools.run(kHdiutil, {"detach", "-force", mount});
  files.removeItem(mount);
  files.removeItem(dmg);
  return result;
}
