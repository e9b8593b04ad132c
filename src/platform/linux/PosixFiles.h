#pragma once

#include "platform/Files.h"
#include "platform/ProcessInfo.h"

namespace platform::linux_impl {

class PosixFiles : public Files {
public:
  bool isFile(const std::string &path) override;
  bool isExecutableFile(const std::string &path) override;
  std::optional<std::string> read(const std::string &path) override;
  ItemKind itemKind(const std::string &path) override;
  bool exists(const std::string &path) override;
  std::optional<std::uint64_t> fileSize(const std::string &path) override;
  bool createFolders(const std::string &path) override;
  // In-kernel copy (a reflink where the file system shares extents).
  FileWrite copyFile(const std::string &from, const std::string &to,
                     std::uint64_t maxBytes) override;
  FileWrite createFile(const std::string &path,
                       const std::string &bytes) override;
};

class PosixProcessInfo : public ProcessInfo {
public:
  std::map<std::string, std::string> environment() override;
  std::string homeDirectory() override;
  // XDG_DOWNLOAD_DIR of the user's user-dirs.dirs (XdgDirectories.cpp).
  std::optional<std::string> downloadsDirectory() override;
};

} // namespace platform::linux_impl
