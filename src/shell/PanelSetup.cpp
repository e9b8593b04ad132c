#include "bridge/PageScripts.h"
#include "presentation/RazodDisplay.h"
#include "shell/AppDelegate.h"

namespace {
constexpr const char *kPageURL = "http://127.0.0.1:4789/?native=1";
constexpr double kPageTimeout = 60;
constexpr double kGeometryReports[] = {0.7, 1.6, 3.0};
} // namespace

void AppDelegate::setupRazodPanel(std::optional<platform::Screen> given) {
  // A screen that is no longer connected gives way to the preferred one.
  std::optional<platform::Screen> chosen;
  std::uint32_t wanted = given ? RazodDisplay::id(*given) : 0;
  if (given)
    for (const auto &screen : platform.screens.screens())
      if (RazodDisplay::id(screen) == wanted) {
        chosen = screen;
        break;
      }
  if (!chosen)
    chosen = RazodDisplay::preferred(platform.screens, platform.userDefaults);
  if (!chosen)
    return;

  panel = platform.panels.makePanel(
      RazodDisplay::frame(*chosen, {panelWidth, panelHeight}));
  if (!panel)
    return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  panel->pasteAttachments = [weak] {
    auto self = weak.lock();
    return self ? self->attachFromPasteboard() : false;
  };
  razodScreenID = RazodDisplay::id(*chosen);
  razodScreenHasHW = chosen->safeAreaTopInset > 0;

  platform::WebViewConfiguration configuration;
  configuration.messageHandlerName = "razodHost";
  configuration.mediaPlaybackRequiresUserAction = false;
  if (auto token = resolveLaunchAuthToken())
    configuration.userScript = PageScripts::authTokenScript(*token);

  platform::WebViewDelegate delegate;
  delegate.didReceiveScriptMessage = [weak](const platform::ScriptMessage &m) {
    if (auto self = weak.lock())
      self->userContentController(m);
  };
  delegate.allowNavigation = [weak](const platform::NavigationAction &a) {
    auto self = weak.lock();
    return self && self->decidePolicy(a);
  };
  delegate.allowMediaCapture = [weak](const platform::MediaCaptureRequest &r) {
    auto self = weak.lock();
    return self && self->decideMediaCapture(r);
  };
  webView = platform.panels.makeWebView(*panel, configuration, std::move(delegate));
  audioController.webView = webView;

  panel->orderFrontRegardless();
  webView->load(kPageURL, kPageTimeout);
  for (double delay : kGeometryReports)
    platform.mainQueue.after(delay, [weak] {
      if (auto self = weak.lock())
        self->sendCurrentScreenGeometry();
    });
}
