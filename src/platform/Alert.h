#pragma once

#include <string>

namespace platform {

struct AlertContent {
  std::string message;
  std::string informativeText;
  std::string button;
};

class Alert {
public:
  virtual ~Alert() = default;
  // Shows a modal alert and returns once the user dismissed it.
  virtual void runModal(const AlertContent &content) = 0;
};

} // namespace platform
