#pragma once

#include <string>

namespace platform {

class Log {
public:
  virtual ~Log() = default;
  // One line to the system log, verbatim.
  virtual void line(const std::string &text) = 0;
  // Diagnostics, shown only when ZARVO_RAZOD_DEBUG=1.
  virtual void debug(const std::string &text) = 0;
};

} // namespace platform
