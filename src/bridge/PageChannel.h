#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {
class WebView;
}

// The one way from the native side to the page: commands for
// window.__razodCommand and the page scripts of PageScripts. Fire and
// forget; everything sent before the web view exists is lost. Main thread
// only.
class PageChannel {
public:
  void attach(std::shared_ptr<platform::WebView> webView);
  bool isAttached() const { return webView_ != nullptr; }

  // Drops a command that cannot be serialised as UTF-8 JSON.
  void send(const nlohmann::json &command) const;
  void evaluate(const std::string &script) const;

private:
  std::shared_ptr<platform::WebView> webView_;
};
