#pragma once

#include <optional>
#include <string>

#include "platform/ReleaseImages.h"

namespace platform::linux_impl {

// Release images as gzip-compressed POSIX tar archives with the app bundle
// at their top. Tar keeps every mode and symbolic link the bundle's seal
// covers, streams without seeking, and any system can list it.
class ArchiveReleaseImages : public ReleaseImages {
public:
  std::optional<std::string> extract(const std::string &image,
                                     const std::string &folder,
                                     ExtractionGuard &guard) override;
};

// Packs the folder `app` as `topName` into a new image at `image`.
std::optional<std::string> packImage(const std::string &app,
                                     const std::string &image,
                                     const std::string &topName = "Quorin.app");

} // namespace platform::linux_impl
