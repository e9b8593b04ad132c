#pragma once

#include <optional>
#include <string>
#include <variant>

#include "coding/ByteCoding.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/ReleaseImages.h"
#include "update/UpdateManifest.h"
#include "update/UpdateProblem.h"

// What verification works with. Everything here may be used off the main
// thread.
struct StagingServices {
  platform::Files &files;
  platform::ReleaseImages &images;
  platform::Random &random;
  // The running bundle's CFBundleIdentifier.
  std::optional<std::string> runningIdentifier;
  // The raw Ed25519 release public key countersignatures must verify with.
  Bytes releaseKey;
};

// The staged app's location, or why the image was refused.
using StageResult = std::variant<std::string, UpdateProblem>;

// Proves that the image `image` is the release `manifest` describes and that
// its Quorin.app comes from the running copy's developer, is countersigned
// by the release key and is the announced version; then copies it to
// ".Quorin-update.app" next to `target`, the running bundle. Blocks while
// it reads and copies: call it off the main thread. The image is extracted
// into a fresh temporary folder that is always removed again, as is a
// failed copy; the image file itself is removed once it was opened.
StageResult verifyAndStage(StagingServices services, const std::string &image,
                           const UpdateManifest &manifest,
                           const std::string &target);
