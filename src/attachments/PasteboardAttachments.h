#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "attachments/AttachmentsFolder.h"
#include "bridge/PageCommands.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/Pictures.h"

// Takes a paste over when the clipboard holds files or a picture: each item
// is staged as a file of its own in the attachments folder and the page is
// told with one "attachPasted" command per paste. Main thread only; file
// staging and picture conversion run on the background queue, and a PNG
// offered as such is staged as it is, at once.
class PasteboardAttachments {
public:
  using SendCommand = std::function<void(const nlohmann::json &)>;

  static constexpr std::size_t maxItems = 20;
  static constexpr std::uint64_t maxFileSize = 104'857'600;
  // Pictures that must be decoded are refused beyond this many pixels.
  static constexpr std::int64_t maxPicturePixels = 100'000'000;

  struct Services {
    platform::MainQueue &mainQueue;
    platform::BackgroundQueue &background;
    platform::Files &files;
    platform::WallClock &wallClock;
    platform::ProcessInfo &processInfo;
    platform::Pasteboard &pasteboard;
    platform::Pictures &pictures;
  };

  PasteboardAttachments(Services services, SendCommand sendCommand);

  // True when the paste was taken over (files found, or a picture found and
  // handled) or must not go on (the clipboard's owner does not answer in
  // time); false when the caller should paste normally.
  bool attachFromPasteboard();

  // A picture on the clipboard: PNG bytes to stage as they are (no size),
  // or another format's bytes with the size their header announces.
  struct PastedPicture {
    std::string bytes;
    std::optional<platform::PixelSize> size;
  };
  // The picture on the clipboard, unless the clipboard reads as text: plain
  // text beside the picture that is not a lone web address, or rich text
  // beside such an address. PNG bytes come first; another format counts
  // only when its header reads as a picture.
  std::optional<PastedPicture> pastedPicture();

  const AttachmentsFolder &folder() const { return folder_; }

private:
  // Runs `stage` on the background queue and sends its entries from the
  // main queue, unless this has gone by then.
  void stageInBackground(
      std::function<std::vector<PageCommands::PastedFile>()> stage);
  // One result entry per path, in order. Runs on the background queue and
  // touches nothing but its arguments.
  static std::vector<PageCommands::PastedFile>
  stageFiles(platform::Files &files, const AttachmentsFolder &folder,
             const std::vector<std::string> &paths);
  static PageCommands::PastedFile stagePicture(platform::Files &files,
                                               const AttachmentsFolder &folder,
                                               const std::string &png);

  Services services_;
  SendCommand sendCommand_;
  AttachmentsFolder folder_;
  // Deferred work holds this weakly and does nothing once it has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
