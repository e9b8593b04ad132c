#include "release/ExtractionRules.h"

#include <cstddef>
#include <vector>

namespace release {

namespace {

using platform::EntryRefusal;
using platform::ImageEntry;

constexpr unsigned kSetIdBits = 06000;

std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

} // namespace

std::optional<std::string> cleanPath(const std::string &name) {
  if (name.starts_with('/'))
    return std::nullopt;
  std::string clean;
  for (const auto &part : components(name)) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..")
      return std::nullopt;
    clean += clean.empty() ? part : "/" + part;
  }
  return clean;
}

bool linkStaysInside(const std::string &path, const std::string &target) {
  if (target.empty() || target.starts_with('/'))
    return false;
  auto folderDepth = std::ptrdiff_t(components(path).size()) - 1;
  bool climbing = true;
  for (const auto &part : components(target)) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (!climbing || --folderDepth < 0)
        return false;
    } else {
      climbing = false;
    }
  }
  return true;
}

platform::EntryVerdict ExtractionRules::admit(const ImageEntry &entry) {
  auto path = cleanPath(entry.name);
  if (!path)
    return EntryRefusal{"an entry leaves the image: " + entry.name};
  if (path->empty())
    return platform::EntryPlace{""};
  if (++entries_ > limits_.maxEntries)
    return EntryRefusal{"the image holds too many entries"};
  for (std::size_t slash = path->find('/'); slash != std::string::npos;
       slash = path->find('/', slash + 1))
    if (links_.contains(path->substr(0, slash)))
      return EntryRefusal{"an entry lies behind a link: " + *path};
  if (!paths_.insert(*path).second)
    return EntryRefusal{"an entry comes twice: " + *path};
  if (entry.mode & kSetIdBits)
    return EntryRefusal{"an entry sets a user or group: " + *path};
  switch (entry.type) {
  case ImageEntry::Type::hardLink:
    return EntryRefusal{"a hard link in the image: " + *path};
  case ImageEntry::Type::link:
    if (!linkStaysInside(*path, entry.linkTarget))
      return EntryRefusal{"a link leads out of the image: " + *path};
    links_.insert(*path);
    break;
  case ImageEntry::Type::file:
    if (entry.size < 0 || entry.size > limits_.maxBytes - bytes_)
      return EntryRefusal{"the image is too large"};
    bytes_ += entry.size;
    break;
  case ImageEntry::Type::folder:
    break;
  case ImageEntry::Type::other:
    return EntryRefusal{"not a file, folder or link: " + *path};
  }
  return platform::EntryPlace{*path};
}

} // namespace release
