#include "attachments/AttachmentsFolder.h"

#include <cmath>

#include "settings/UserFolders.h"

AttachmentsFolder::AttachmentsFolder(platform::Platform &platform)
    : files_(platform.files), clock_(platform.wallClock),
      path_(attachmentsFolderPath(userFolders(platform.processInfo))) {}

bool AttachmentsFolder::create() const { return files_.createFolders(path_); }

std::int64_t AttachmentsFolder::nowMilliseconds() const {
  return static_cast<std::int64_t>(
      std::trunc(clock_.secondsSince1970() * 1000));
}

std::string AttachmentsFolder::stagedPath(const std::string &name,
                                          std::size_t index) const {
  create();
  return path_ + "/" + std::to_string(nowMilliseconds()) + "-" +
         std::to_string(index) + "-" + name;
}

std::string lastPathComponent(const std::string &path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos)
    return path.empty() ? "" : "/";
  auto slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}
