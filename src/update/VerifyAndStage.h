#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/FileOperations.h"
#include "platform/Random.h"
#include "platform/SystemTools.h"
#include "update/UpdateManifest.h"
#include "update/UpdateProblem.h"

// What verification works with. Everything here may be used off the main
// thread.
struct StagingServices {
  platform::FileOperations &files;
  platform::SystemTools &tools;
  platform::Random &random;
  // The running bundle's CFBundleIdentifier.
  std::optional<std::string> runningIdentifier;
};

// The staged app's location, or why the image was refused.
using StageResult = std::variant<std::string, UpdateProblem>;

// Proves that the image `dmg` is the release `manifest` describes and that
// its Quorin.app comes from the running copy's developer, is notarized and
// is the announced version; then copies it to ".Quorin-update.app" next to
// `target`, the running bundle. Runs the tools one after the other and
// blocks while they run: call it off the main thread. The image is never
// left mounted and a failed copy is removed; the image file itself is
// removed once it was attached.
StageResult verifyAndStage(StagingServices services, const std::string &dmg,
                           const UpdateManifest &manifest,
                           const std::string &target);

// The signing team identifier of the bundle at `path`, or nothing when it
// has none.
std::optional<std::string> teamID(platform::SystemTools &tools,
                                  const std::string &path);
