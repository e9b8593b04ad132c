/*
 * Declares the Linux implementation of the Files interface, with every member overriding one of
 * Files' virtuals and taking paths as strings. The members cover file tests, reading, writing,
 * creating, copying, moving, exchanging and removing items. They also list folders, read link
 * targets, copy whole trees and read property lists. Results come back as bools, optionals or the
 * interface's own result types, such as FileWrite, Exchange and FileReader.
 */
#pragma once

#include "platform/Files.h"

namespace platform::linux_impl {

class PosixFiles : public Files {
public:
  bool isFile(const std::string &path) override;
  bool isExecutableFile(const std::string &path) override;
  std::optional<std::string> read(const std::string &path) override;
  std::string temporaryDirectory() override;
  ItemKind itemKind(const std::string &path) override;
  std::optional<ItemInfo> itemInfo(const std::string &path) override;
  bool exists(const std::string &path) override;
  std::optional<std::uint64_t> fileSize(const std::string &path) override;
  bool createFolders(const std::string &path) override;
  // In-kernel copy (a reflink where the file system shares extents).
  FileWrite copyFile(const std::string &from, const std::string &to,
                     std::uint64_t maxBytes) override;
  FileWrite createFile(const std::string &path,
                       const std::string &bytes) override;
  bool writeFile(const std::string &path, const std::string &bytes) override;
  std::unique_ptr<FileReader> openForReading(const std::string &path) override;
  bool moveItem(const std::string &from, const std::string &to) override;
  Exchange exchangeItems(const std::string &a, const std::string &b) override;
  bool removeItem(const std::string &path) override;
  std::optional<std::vector<std::string>>
  folderEntries(const std::string &path) override;
  std::optional<std::string> linkTarget(const std::string &path) override;
  bool copyTree(const std::string &from, const std::string &to) override;
  std::optional<std::map<std::string, std::string>>
  propertyList(const std::string &path) override;
};

} // namespace platform::linux_impl
