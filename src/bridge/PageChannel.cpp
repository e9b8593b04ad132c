#include "bridge/PageChannel.h"

#include "bridge/PageScripts.h"
#include "platform/WebView.h"

void PageChannel::attach(std::shared_ptr<platform::WebView> webView) {
  webView_ = std::move(webView);
}

void PageChannel::send(const nlohmann::json &command) const {
  if (!webView_)
    return;
  if (auto script = PageScripts::command(command))
    webView_->evaluateJavaScript(*script);
}

void PageChannel::evaluate(const std::string &script) const {
  if (webView_)
    webView_->evaluateJavaScript(script);
}
