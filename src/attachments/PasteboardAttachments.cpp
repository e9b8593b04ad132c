#include "attachments/PasteboardAttachments.h"

#include "coding/PerceivedText.h"
#include "coding/TextCoding.h"

namespace {

constexpr const char *kPastedImageName = "Pasted image.png";
constexpr const char *kNoLongerThere = "This file is no longer there";
constexpr const char *kFolder = "Folders can\u2019t be attached";
constexpr const char *kTooLarge = "File is larger than 100 MB";
constexpr const char *kUnreadable = "Quorin couldn\u2019t read this file";
constexpr const char *kNameNotText = "This file\u2019s name can\u2019t be read";
constexpr const char *kPictureNotSaved =
    "Quorin couldn\u2019t save this picture";
constexpr const char *kTooManyPixels = "Picture is larger than 100 megapixels";
constexpr const char *kNoSpace = "There isn\u2019t enough free disk space";

using PageCommands::PastedFile;

PastedFile failed(const std::string &name, const char *message) {
  return {name, std::nullopt, message};
}

PastedFile staged(const std::string &name, const std::string &path) {
  return {name, path, std::nullopt};
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

PasteboardAttachments::PasteboardAttachments(Services services,
                                             SendCommand sendCommand)
    : services_(services), sendCommand_(std::move(sendCommand)),
      folder_({services.files, services.wallClock, services.processInfo}) {}

bool PasteboardAttachments::attachFromPasteboard() {
  std::vector<std::string> paths = services_.pasteboard.filePaths();
  if (!paths.empty()) {
    if (paths.size() > maxItems)
      paths.resize(maxItems);
    platform::Files &files = services_.files;
    stageInBackground([&files, folder = folder_, paths = std::move(paths)] {
      return stageFiles(files, folder, paths);
    });
    return true;
  }
  std::optional<PastedPicture> picture = pastedPicture();
  if (!picture) {
    // An ordinary paste asks the owner for its text and rich text again,
    // without our bound: an owner that has not answered a read in time (or
    // does not answer one of these) would hold the page up, so the paste
    // ends here.
    platform::Pasteboard &pasteboard = services_.pasteboard;
    if (!pasteboard.ownerUnresponsive())
      pasteboard.string();
    if (!pasteboard.ownerUnresponsive())
      pasteboard.data(platform::PasteboardType::RichText);
    return pasteboard.ownerUnresponsive();
  }
  if (picture->bytes.size() > maxFileSize) {
    sendCommand_(
        PageCommands::attachPasted({failed(kPastedImageName, kTooLarge)}));
  } else if (!picture->size) {
    // PNG bytes are staged as they are.
    sendCommand_(PageCommands::attachPasted(
        {stagePicture(services_.files, folder_, picture->bytes)}));
  } else if (picture->size->pixels() > maxPicturePixels) {
    sendCommand_(
        PageCommands::attachPasted({failed(kPastedImageName, kTooManyPixels)}));
  } else {
    platform::Pictures &pictures = services_.pictures;
    platform::Files &files = services_.files;
    stageInBackground([&pictures, &files, folder = folder_,
                       bytes = std::move(picture->bytes)] {
      std::optional<std::string> png = pictures.toPNG(bytes);
      if (!png)
        return std::vector{failed(kPastedImageName, kPictureNotSaved)};
      if (png->size() > maxFileSize)
        return std::vector{failed(kPastedImageName, kTooLarge)};
      return std::vector{stagePicture(files, folder, *png)};
    });
  }
  return true;
}

void PasteboardAttachments::stageInBackground(
    std::function<std::vector<PastedFile>()> stage) {
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue &mainQueue = services_.mainQueue;
  services_.background.async(
      [this, alive, &mainQueue, stage = std::move(stage)] {
        mainQueue.async([this, alive, entries = stage()] {
          if (alive.lock())
            sendCommand_(PageCommands::attachPasted(entries));
        });
      });
}

std::optional<PasteboardAttachments::PastedPicture>
PasteboardAttachments::pastedPicture() {
  using platform::PasteboardType;
  platform::Pasteboard &pasteboard = services_.pasteboard;
  auto types = pasteboard.availableTypes();
  if (!types.contains(PasteboardType::PNG) &&
      !types.contains(PasteboardType::TIFF) &&
      !types.contains(PasteboardType::JPEG) &&
      !types.contains(PasteboardType::HEIC))
    return std::nullopt;
  if (types.contains(PasteboardType::String)) {
    std::string text = pasteboard.string().value_or("");
    std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (!trimmed.empty()) {
      // Only a lone web address may stand beside a picture.
      if (!startsWith(trimmed, "https://") && !startsWith(trimmed, "http://"))
        return std::nullopt;
      if (containsWhitespace(trimmed))
        return std::nullopt;
      if (types.contains(PasteboardType::RichText))
        return std::nullopt;
    }
  }
  for (PasteboardType type : {PasteboardType::PNG, PasteboardType::TIFF,
                              PasteboardType::JPEG, PasteboardType::HEIC}) {
    if (!types.contains(type))
      continue;
    std::optional<std::string> bytes = pasteboard.data(type);
    if (!bytes || bytes->empty())
      continue;
    if (type == PasteboardType::PNG || bytes->size() > maxFileSize)
      return PastedPicture{std::move(*bytes), std::nullopt};
    // Only the header is read here; the pixels are decoded off the main
    // thread, once their number is known to be sane.
    if (auto size = services_.pictures.size(*bytes))
      return PastedPicture{std::move(*bytes), size};
  }
  return std::nullopt;
}

std::vector<PastedFile>
PasteboardAttachments::stageFiles(platform::Files &files,
                                  const AttachmentsFolder &folder,
                                  const std::vector<std::string> &paths) {
  std::vector<PastedFile> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string &path = paths[i];
    std::string name = lastPathComponent(path);
    // The page takes names as text; this one is shown as well as it can be.
    if (!isValidUTF8(name)) {
      entries.push_back(failed(withReplacementCharacters(name), kNameNotText));
      continue;
    }
    switch (files.itemKind(path)) {
    case platform::ItemKind::Missing:
      entries.push_back(failed(name, kNoLongerThere));
      continue;
    case platform::ItemKind::Folder:
      entries.push_back(failed(name, kFolder));
      continue;
    case platform::ItemKind::File:
      break;
    }
    // The copy holds the bound whatever size the file reports; this only
    // spares the copy's start where the size tells already.
    if (auto size = files.fileSize(path); size && *size > maxFileSize) {
      entries.push_back(failed(name, kTooLarge));
      continue;
    }
    std::string destination = folder.stagedPath(name, i);
    switch (files.copyFile(path, destination, maxFileSize)) {
    case platform::FileWrite::done:
      entries.push_back(staged(name, destination));
      break;
    case platform::FileWrite::tooLarge:
      entries.push_back(failed(name, kTooLarge));
      break;
    case platform::FileWrite::noSpace:
      entries.push_back(failed(name, kNoSpace));
      break;
    case platform::FileWrite::failed:
      entries.push_back(failed(name, kUnreadable));
      break;
    }
  }
  return entries;
}

PastedFile PasteboardAttachments::stagePicture(platform::Files &files,
                                               const AttachmentsFolder &folder,
                                               const std::string &png) {
  std::string path = folder.stagedPath(kPastedImageName, 0);
  switch (files.createFile(path, png)) {
  case platform::FileWrite::done:
    return staged(kPastedImageName, path);
  case platform::FileWrite::noSpace:
    return failed(kPastedImageName, kNoSpace);
  default:
    return failed(kPastedImageName, kPictureNotSaved);
  }
}
