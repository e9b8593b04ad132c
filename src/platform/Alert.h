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
  // Tells the user something without waiting for them: a desktop
  // notification where the desktop shows them, and a line in the log.
  virtual void notify(const std::string &summary, const std::string &body) = 0;
};

} // namespace platform
