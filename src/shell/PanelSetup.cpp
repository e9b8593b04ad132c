#include "bridge/PageConfiguration.h"
#include "presentation/RazodDisplay.h"
#include "server/LocalOrigin.h"
#include "server/WebContentPolicy.h"
#include "shell/AppDelegate.h"

namespace {
constexpr double kPageTimeout = 60;
constexpr double kGeometryReports[] = {0.7, 1.6, 3.0};
} // namespace

void AppDelegate::prepareRazodPanel(std::optional<platform::Screen> given) {
  if (panel)
    return;
  // A screen that is no longer connected gives way to the preferred one.
  auto chosen =
      RazodDisplay::chosen(platform.screens, platform.userDefaults, given);
  if (!chosen)
    return;

  panel = platform.panels.makePanel(presenter->restFrame(*chosen));
  if (!panel)
    return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  panel->pasteAttachments = [weak] {
    auto self = weak.lock();
    return self ? self->attachFromPasteboard() : false;
  };
  presenter->attach(panel, *chosen);

  auto configuration = pageConfiguration(server->resolveLaunchAuthToken());

  platform::WebViewDelegate delegate;
  delegate.didReceiveScriptMessage = [weak](const platform::ScriptMessage &m) {
    if (auto self = weak.lock())
      self->userContentController(m);
  };
  delegate.allowNavigation = decidePolicy;
  delegate.allowMediaCapture = decideMediaCapture;
  delegate.webProcessTerminated = [weak](platform::WebProcessEnd reason) {
    if (auto self = weak.lock())
      self->pageRecovery->webProcessEnded(reason);
  };
  webView =
      platform.panels.makeWebView(*panel, configuration, std::move(delegate));
  channel.attach(webView);
  audioController.webView = webView;
}

void AppDelegate::setupRazodPanel(std::optional<platform::Screen> screen) {
  prepareRazodPanel(screen);
  if (!panel)
    return;
  // Asked for first, the page is on its way while the window is mapped.
  loadRazodPage();
  panel->orderFrontRegardless();
}

void AppDelegate::loadRazodPage() {
  if (!webView)
    return;
  // The token script stays in the configuration, so every load gets it.
  webView->load(LocalOrigin::pageURL, kPageTimeout);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  for (double delay : kGeometryReports)
    platform.mainQueue.after(delay, [weak] {
      if (auto self = weak.lock())
        self->presenter->sendCurrentScreenGeometry();
    });
}
