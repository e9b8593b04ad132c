#pragma once

#include <string>

namespace platform {

// The page inside the panel.
class WebView {
public:
  virtual ~WebView() = default;
  // Fire and forget: the result is never read.
  virtual void evaluateJavaScript(const std::string &script) = 0;
};

} // namespace platform
