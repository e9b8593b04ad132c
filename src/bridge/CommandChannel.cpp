#include "bridge/PageScripts.h"
#include "platform/WebView.h"
#include "shell/AppDelegate.h"

void AppDelegate::sendCommandToWeb(const nlohmann::json &command) {
  if (!webView)
    return;
  if (auto script = PageScripts::command(command))
    webView->evaluateJavaScript(*script);
}
