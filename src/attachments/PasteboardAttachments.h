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
#include "platform/Platform.h"

// Takes a paste over when the clipboard holds files or a picture: each item
// is staged as a file of its own in the attachments folder and the page is
// told with one "attachPasted" command per paste. Main thread only; file
// staging runs on the background queue.
class PasteboardAttachments {
public:
  using SendCommand = std::function<void(const nlohmann::json &)>;

  static constexpr std::size_t maxItems = 20;
  static constexpr std::uint64_t maxFileSize = 104'857'600;

  PasteboardAttachments(platform::Platform &platform, SendCommand sendCommand);

  // True when the paste was taken over (files found, or a picture found and
  // handled); false when the caller should paste normally.
  bool attachFromPasteboard();
  // The PNG bytes of the picture on the clipboard, unless the clipboard
  // reads as text: plain text beside the picture that is not a lone web
  // address, or rich text beside such an address.
  std::optional<std::string> pastedImagePNG();

  const AttachmentsFolder &folder() const { return folder_; }

private:
  // One result entry per path, in order. Runs on the background queue and
  // touches nothing but its arguments.
  static std::vector<PageCommands::PastedFile>
  stageFiles(platform::Files &files, const AttachmentsFolder &folder,
             const std::vector<std::string> &paths);
  PageCommands::PastedFile stagePicture(const std::string &png);

  platform::Platform &platform_;
  SendCommand sendCommand_;
  AttachmentsFolder folder_;
  // Deferred work holds this weakly and does nothing once it has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
