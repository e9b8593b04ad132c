#include "platform/linux/GtkPanelFactory.h"

#include <webkit2/webkit2.h>

#include "platform/linux/RazodPanel.h"
#include "platform/linux/RazodWebView.h"

namespace platform::linux_impl {

GtkPanelFactory::~GtkPanelFactory() {
  if (warmView_)
    g_object_unref(warmView_);
}

// An empty document in a view that is in no window starts a web process;
// asking for a name lookup starts the network process. The empty view is
// dropped once the real one has taken its web process over.
void GtkPanelFactory::prepareWebViews() {
  if (warmView_ || !gtk_.ensure())
    return;
  useWebProcessPlugins();
  WebKitSettings *settings = RazodWebView::newSettings();
  warmView_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
  g_object_unref(settings);
  g_object_ref_sink(warmView_);
  webkit_web_view_load_uri(warmView_, "about:blank");
  webkit_web_context_prefetch_dns(webkit_web_view_get_context(warmView_),
                                  "localhost");
}

// Web processes read the folder when they start: it is set before the
// first one does.
void GtkPanelFactory::useWebProcessPlugins() {
  if (webProcessPlugins_.empty())
    return;
  webkit_web_context_set_web_extensions_directory(
      webkit_web_context_get_default(), webProcessPlugins_.c_str());
  webProcessPlugins_.clear();
}

std::shared_ptr<Panel> GtkPanelFactory::makePanel(const Rect &frame) {
  if (!gtk_.ensure())
    return nullptr;
  return std::make_shared<RazodPanel>(frame);
}

std::shared_ptr<WebView>
GtkPanelFactory::makeWebView(Panel &panel,
                             const WebViewConfiguration &configuration,
                             WebViewDelegate delegate) {
  useWebProcessPlugins();
  // Panels come only from this factory.
  auto webView = std::make_shared<RazodWebView>(
      static_cast<RazodPanel &>(panel), configuration, std::move(delegate),
      warmView_, log_);
  if (warmView_) {
    g_object_unref(warmView_);
    warmView_ = nullptr;
  }
  cursors_.addTarget(webView->widget());
  // The window and the view get their X resources now, while nothing is
  // shown, so that showing the panel later only maps it.
  gtk_widget_realize(webView->widget());
  return webView;
}

} // namespace platform::linux_impl
