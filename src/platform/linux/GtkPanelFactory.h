#pragma once

#include <string>

#include "platform/Log.h"
#include "platform/WebView.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkRuntime.h"

typedef struct _WebKitWebView WebKitWebView;

namespace platform::linux_impl {

class GtkPanelFactory : public PanelFactory {
public:
  // With a log, the web view's load steps are debug lines. Web processes
  // load the modules in `webProcessPlugins` (the page script runner).
  GtkPanelFactory(GtkRuntime &gtk, GdkCursors &cursors, Log *log = nullptr,
                  std::string webProcessPlugins = {})
      : gtk_(gtk), cursors_(cursors), log_(log),
        webProcessPlugins_(std::move(webProcessPlugins)) {}
  ~GtkPanelFactory() override;

  void prepareWebViews() override;
  std::shared_ptr<Panel> makePanel(const Rect &frame) override;
  std::shared_ptr<WebView>
  makeWebView(Panel &panel, const WebViewConfiguration &configuration,
              WebViewDelegate delegate) override;

private:
  void useWebProcessPlugins();

  GtkRuntime &gtk_;
  GdkCursors &cursors_;
  Log *log_;
  std::string webProcessPlugins_;
  // An empty view whose web process the next web view takes over.
  WebKitWebView *warmView_ = nullptr;
};

} // namespace platform::linux_impl
