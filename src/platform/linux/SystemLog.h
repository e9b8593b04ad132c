#pragma once

#include "platform/Log.h"

namespace platform::linux_impl {

// Standard error and syslog (the journal, where one runs).
class SystemLog : public Log {
public:
  SystemLog();
  void line(const std::string &text) override;
  void debug(const std::string &text) override;

private:
  bool debugEnabled_;
};

} // namespace platform::linux_impl
