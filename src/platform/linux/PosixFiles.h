#pragma once

#include "platform/Files.h"
#include "platform/ProcessInfo.h"

namespace platform::linux_impl {

class PosixFiles : public Files {
public:
  bool isFile(const std::string &path) override;
  bool isExecutableFile(const std::string &path) override;
  std::optional<std::string> read(const std::string &path) override;
};

class PosixProcessInfo : public ProcessInfo {
public:
  std::map<std::string, std::string> environment() override;
  std::string homeDirectory() override;
};

} // namespace platform::linux_impl
