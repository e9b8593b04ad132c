#include "platform/linux/GtkPanelFactory.h"

#include <gtk/gtk.h>

#include "platform/linux/RazodPanel.h"

namespace platform::linux_impl {

WebKitViews *GtkPanelFactory::views() {
  if (!views_ && loadViews_) {
    views_ = loadViews_();
    loadViews_ = nullptr;
  }
  return views_.get();
}

void GtkPanelFactory::prepareWebViews() {
  if (gtk_.ensure())
    if (auto *views = this->views())
      views->prepare();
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
  auto *views = this->views();
  if (!views)
    return nullptr;
  auto made = views->make(panel, configuration, std::move(delegate), log_);
  // Panels come only from this factory.
  static_cast<RazodPanel &>(panel).setContent(made.widget);
  cursors_.addTarget(made.widget);
  // The window and the view get their X resources now, while nothing is
  // shown, so that showing the panel later only maps it.
  gtk_widget_realize(made.widget);
  return made.view;
}

} // namespace platform::linux_impl
