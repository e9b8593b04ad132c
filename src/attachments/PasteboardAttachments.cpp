#include "attachments/PasteboardAttachments.h"

#include "coding/PerceivedText.h"
#include "coding/TextCoding.h"

namespace {

constexpr const char *kPastedImageName = "Pasted image.png";
constexpr const char *kNoLongerThere = "This file is no longer there";
constexpr const char *kFolder = "Folders can\u2019t be attached";
constexpr const char *kTooLarge = "File is larger than 100 MB";
constexpr const char *kUnreadable = "Quorin couldn\u2019t read this file";
constexpr const char *kPictureNotSaved =
    "Quorin couldn\u2019t save this picture";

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

PasteboardAttachments::PasteboardAttachments(platform::Platform &platform,
                                             SendCommand sendCommand)
    : platform_(platform), sendCommand_(std::move(sendCommand)),
      folder_(platform) {}

bool PasteboardAttachments::attachFromPasteboard() {
  std::vector<std::string> paths = platform_.pasteboard.filePaths();
  if (!paths.empty()) {
    if (paths.size() > maxItems)
      paths.resize(maxItems);
    std::weak_ptr<bool> alive = alive_;
    platform::Files &files = platform_.files;
    platform::MainQueue &mainQueue = platform_.mainQueue;
    platform_.background.async([this, alive, &files, &mainQueue,
                                folder = folder_, paths = std::move(paths)] {
      auto entries = stageFiles(files, folder, paths);
      mainQueue.async([this, alive, entries = std::move(entries)] {
        if (alive.lock())
          sendCommand_(PageCommands::attachPasted(entries));
      });
    });
    return true;
  }
  std::optional<std::string> png = pastedImagePNG();
  if (!png)
    return false;
  sendCommand_(PageCommands::attachPasted({stagePicture(*png)}));
  return true;
}

std::optional<std::string> PasteboardAttachments::pastedImagePNG() {
  using platform::PasteboardType;
  platform::Pasteboard &pasteboard = platform_.pasteboard;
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
  if (types.contains(PasteboardType::PNG))
    if (auto png = pasteboard.data(PasteboardType::PNG); png && !png->empty())
      return png;
  return pasteboard.imageAsPNG();
}

std::vector<PastedFile>
PasteboardAttachments::stageFiles(platform::Files &files,
                                  const AttachmentsFolder &folder,
                                  const std::vector<std::string> &paths) {
  std::vector<PastedFile> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string &path = paths[i];
    std::string name = lastPathComponent(path);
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
    // Attributes that cannot be read skip the size test.
    if (auto size = files.fileSize(path); size && *size > maxFileSize) {
      entries.push_back(failed(name, kTooLarge));
      continue;
    }
    std::string destination = folder.stagedPath(name, i);
    entries.push_back(files.copyFile(path, destination)
                          ? staged(name, destination)
                          : failed(name, kUnreadable));
  }
  return entries;
}

PastedFile PasteboardAttachments::stagePicture(const std::string &png) {
  std::string path = folder_.stagedPath(kPastedImageName, 0);
  return platform_.files.createFile(path, png)
             ? staged(kPastedImageName, path)
             : failed(kPastedImageName, kPictureNotSaved);
}
