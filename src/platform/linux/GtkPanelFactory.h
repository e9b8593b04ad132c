#pragma once

#include "platform/WebView.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkRuntime.h"

namespace platform::linux_impl {

class GtkPanelFactory : public PanelFactory {
public:
  GtkPanelFactory(GtkRuntime &gtk, GdkCursors &cursors)
      : gtk_(gtk), cursors_(cursors) {}

  std::shared_ptr<Panel> makePanel(const Rect &frame) override;
  std::shared_ptr<WebView>
  makeWebView(Panel &panel, const WebViewConfiguration &configuration,
              WebViewDelegate delegate) override;

private:
  GtkRuntime &gtk_;
  GdkCursors &cursors_;
};

} // namespace platform::linux_impl
