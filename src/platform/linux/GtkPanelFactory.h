#pragma once

#include <functional>
#include <memory>

#include "platform/Log.h"
#include "platform/WebView.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/WebKitViews.h"

namespace platform::linux_impl {

class GtkPanelFactory : public PanelFactory {
public:
  using ViewsLoader = std::function<std::unique_ptr<WebKitViews>()>;
  // With a log, the web view's load steps are debug lines. The views come
  // from `loadViews`, called once, when the first is wanted.
  GtkPanelFactory(GtkRuntime &gtk, GdkCursors &cursors, Log *log,
                  ViewsLoader loadViews)
      : gtk_(gtk), cursors_(cursors), log_(log),
        loadViews_(std::move(loadViews)) {}

  void prepareWebViews() override;
  std::shared_ptr<Panel> makePanel(const Rect &frame) override;
  std::shared_ptr<WebView>
  makeWebView(Panel &panel, const WebViewConfiguration &configuration,
              WebViewDelegate delegate) override;

private:
  WebKitViews *views();

  GtkRuntime &gtk_;
  GdkCursors &cursors_;
  Log *log_;
  ViewsLoader loadViews_;
  std::unique_ptr<WebKitViews> views_;
};

} // namespace platform::linux_impl
