#pragma once

#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/WebView.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// The panel's web views, built on WebKitGTK. They live in a library of
// their own (quorin-webkit.so in the bundle's Frameworks folder) that the
// application loads only once its local server is starting: loading and
// binding WebKit and its JavaScript engine is most of a cold process start,
// and so it overlaps the server's start instead of coming before it.
class WebKitViews {
public:
  virtual ~WebKitViews() = default;

  // Starts a web process and the network process ahead of the first view.
  virtual void prepare() = 0;

  struct Made {
    std::shared_ptr<WebView> view;
    GtkWidget *widget;
  };
  // A view for `panel`'s page (the panel shows `widget` as its content);
  // with a log, its load steps are debug lines.
  virtual Made make(Panel &panel, const WebViewConfiguration &configuration,
                    WebViewDelegate delegate, Log *log) = 0;
};

// Web processes load the modules in `webProcessPlugins` (the page script
// runner).
std::unique_ptr<WebKitViews> makeWebKitViews(std::string webProcessPlugins);

// The library's entry, found by name when it is loaded.
extern "C" __attribute__((visibility("default"))) WebKitViews *
zarvo_make_webkit_views(const char *webProcessPlugins);

// Loads the library at `path` and makes its views; none, with a log line,
// when it cannot be loaded.
std::unique_ptr<WebKitViews>
loadWebKitViews(const std::string &path, const std::string &webProcessPlugins,
                Log &log);

} // namespace platform::linux_impl
