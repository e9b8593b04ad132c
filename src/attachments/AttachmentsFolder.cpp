#include "attachments/AttachmentsFolder.h"

#include <cmath>

#include "coding/TextCoding.h"
#include "settings/UserFolders.h"

namespace {
// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kLongestName = 255;

// `name` shortened, where `prefix` + `name` would be too long for a file
// name, by cutting its stem and keeping its extension.
std::string fittedName(const std::string &prefix, const std::string &name) {
  if (prefix.size() + name.size() <= kLongestName)
    return name;
  std::size_t room = kLongestName - prefix.size();
  std::size_t dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= room / 2)
    extension = std::string_view(name).substr(dot);
  std::string_view stem(name.data(), name.size() - extension.size());
  stem = stem.substr(0, wholeCharactersWithin(stem, room - extension.size()));
  return std::string(stem) + std::string(extension);
}
} // namespace

AttachmentsFolder::AttachmentsFolder(Services services)
    : files_(services.files), clock_(services.wallClock),
      path_(attachmentsFolderPath(userFolders(services.processInfo))) {}

bool AttachmentsFolder::create() const { return files_.createFolders(path_); }

std::int64_t AttachmentsFolder::nowMilliseconds() const {
  return static_cast<std::int64_t>(
      std::trunc(clock_.secondsSince1970() * 1000));
}

std::string AttachmentsFolder::stagedPath(const std::string &name,
                                          std::size_t index) const {
  create();
  std::string prefix =
      std::to_string(nowMilliseconds()) + "-" + std::to_string(index) + "-";
  return path_ + "/" + prefix + fittedName(prefix, name);
}

std::string lastPathComponent(const std::string &path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos)
    return path.empty() ? "" : "/";
  auto slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}
