#include "platform/linux/GtkPanelFactory.h"

#include "platform/linux/RazodPanel.h"
#include "platform/linux/RazodWebView.h"

namespace platform::linux_impl {

std::shared_ptr<Panel> GtkPanelFactory::makePanel(const Rect &frame) {
  if (!gtk_.ensure())
    return nullptr;
  return std::make_shared<RazodPanel>(frame);
}

std::shared_ptr<WebView>
GtkPanelFactory::makeWebView(Panel &panel,
                             const WebViewConfiguration &configuration,
                             WebViewDelegate delegate) {
  // Panels come only from this factory.
  auto webView = std::make_shared<RazodWebView>(
      static_cast<RazodPanel &>(panel), configuration, std::move(delegate));
  cursors_.addTarget(webView->widget());
  return webView;
}

} // namespace platform::linux_impl
