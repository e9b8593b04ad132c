/*
 * Declares the Linux FileOperations, whose methods work on path strings through POSIX and Linux
 * calls and report failure by false, an empty optional, Exchange::failed or a null reader.
 */
#pragma once

#include "platform/FileOperations.h"

namespace platform::linux_impl {

// Has no fields, so one instance can serve many callers without state carried between calls.
class PosixFileOperations : public FileOperations {
public:
  std::string temporaryDirectory() override;
  bool exists(const std::string &path) override;
  std::optional<std::int64_t> fileSize(const std::string &path) override;
  bool moveItem(const std::string &from, const std::string &to) override;
  Exchange exchangeItems(const std::string &a, const std::string &b) override;
  bool removeItem(const std::string &path) override;
  bool createDirectory(const std::string &path) override;
  std::unique_ptr<FileReader> openForReading(const std::string &path) override;
  std::optional<std::map<std::string, std::string>>
  propertyList(const std::string &path) override;
  std::optional<ItemInfo> itemInfo(const std::string &path) override;
  std::optional<std::vector<std::string>>
  folderEntries(const std::string &path) override;
  std::optional<std::string> linkTarget(const std::string &path) override;
  bool writeFile(const std::string &path, const std::string &bytes) override;
  bool copyTree(const std::string &from, const std::string &to) override;
};

} // namespace platform::linux_impl
