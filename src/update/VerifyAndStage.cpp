#include "update/VerifyAndStage.h"

#include <algorithm>
#include <cctype>

#include "release/BundleSeal.h"
#include "release/ExtractionRules.h"
#include "release/FileDigest.h"
#include "release/TeamIdentifier.h"

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string folderOf(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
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

// Everything that needs the extracted image.
StageResult checkAndCopy(StagingServices &services, const std::string &folder,
                         const UpdateManifest &manifest,
                         const std::string &target,
                         const std::string &ownTeam) {
  platform::Files &files = services.files;
  std::string app = folder + "/Quorin.app";
  if (!files.exists(app))
    return UpdateProblem::codesign("no Quorin.app in the release image");
  if (release::verifySeal(files, app))
    return UpdateProblem::codesign("broken signature");
  if (release::teamOf(files, app) != ownTeam)
    return UpdateProblem::codesign("signed by a different developer");
  if (release::checkCountersignature(files, app, services.releaseKey))
    return UpdateProblem::codesign("not countersigned by the release key");
  if (auto problem = checkIdentity(services, app, manifest))
    return *problem;

  std::string staged = folderOf(target) + "/.Quorin-update.app";
  files.removeItem(staged);
  if (!files.copyTree(app, staged) || release::verifySeal(files, staged)) {
    files.removeItem(staged);
    return UpdateProblem::install("no write access next to " + target);
  }
  return staged;
}

} // namespace

StageResult verifyAndStage(StagingServices services, const std::string &image,
                           const UpdateManifest &manifest,
                           const std::string &target) {
  platform::Files &files = services.files;
  auto size = files.fileSize(image);
  if (!size || *size != std::uint64_t(manifest.size))
    return UpdateProblem::checksum();
  auto digest = sha256Of(files, image);
  if (!digest || lowercase(*digest) != lowercase(manifest.sha256))
    return UpdateProblem::checksum();
  auto ownTeam = release::teamOf(files, target);
  if (!ownTeam)
    return UpdateProblem::codesign(
        "this copy of Quorin is not signed by its developer");

  std::string folder = files.temporaryDirectory() + "/quorin-image-" +
                       services.random.uuidString();
  files.createFolders(folder);
  release::ExtractionRules rules;
  if (services.images.extract(image, folder, rules)) {
    files.removeItem(folder);
    return UpdateProblem::mount();
  }
  StageResult result =
      checkAndCopy(services, folder, manifest, target, *ownTeam);
  files.removeItem(folder);
  files.removeItem(image);
  return result;
}
