#include "platform/linux/WebKitViews.h"

#include <webkit2/webkit2.h>

#include "platform/linux/RazodWebView.h"

namespace platform::linux_impl {

namespace {

class WebKitGtkViews : public WebKitViews {
public:
  explicit WebKitGtkViews(std::string webProcessPlugins)
      : webProcessPlugins_(std::move(webProcessPlugins)) {}
  ~WebKitGtkViews() override {
    if (warmView_)
      g_object_unref(warmView_);
  }

  // An empty document in a view that is in no window starts a web process;
  // asking for a name lookup starts the network process. The empty view is
  // dropped once the real one has taken its web process over.
  void prepare() override {
    if (warmView_)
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

  Made make(Panel &panel, const WebViewConfiguration &configuration,
            WebViewDelegate delegate, Log *log) override {
    useWebProcessPlugins();
    auto view = std::make_shared<RazodWebView>(
        panel, configuration, std::move(delegate), warmView_, log);
    if (warmView_) {
      g_object_unref(warmView_);
      warmView_ = nullptr;
    }
    return {view, view->widget()};
  }

private:
  // Web processes read the folder when they start: it is set before the
  // first one does.
  void useWebProcessPlugins() {
    if (webProcessPlugins_.empty())
      return;
    webkit_web_context_set_web_extensions_directory(
        webkit_web_context_get_default(), webProcessPlugins_.c_str());
    webProcessPlugins_.clear();
  }

  std::string webProcessPlugins_;
  // An empty view whose web process the next view takes over.
  WebKitWebView *warmView_ = nullptr;
};

} // namespace

std::unique_ptr<WebKitViews> makeWebKitViews(std::string webProcessPlugins) {
  return std::make_unique<WebKitGtkViews>(std::move(webProcessPlugins));
}

extern "C" WebKitViews *zarvo_make_webkit_views(const char *webProcessPlugins) {
  return makeWebKitViews(webProcessPlugins).release();
}

} // namespace platform::linux_impl
