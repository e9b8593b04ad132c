#pragma once

#include "platform/Log.h"
#include "platform/WebView.h"
#include "platform/linux/PageScriptPipe.h"

#include <memory>

#include <webkit2/webkit2.h>

namespace platform::linux_impl {

// A WebKitGTK view filling the panel. Every navigation, new-window request
// and permission request is decided by the delegate; WebKit never prompts.
class RazodWebView : public WebView {
public:
  // With `relatedView`, the page runs in that view's web process; with a
  // log, the load steps are debug lines. The panel shows `widget()`.
  RazodWebView(Panel &panel, const WebViewConfiguration &configuration,
               WebViewDelegate delegate, WebKitWebView *relatedView = nullptr,
               Log *log = nullptr);
  ~RazodWebView() override;

  void evaluateJavaScript(const std::string &script) override;
  void load(const std::string &url, double timeout) override;
  void paste() override;

  GtkWidget *widget() const { return GTK_WIDGET(view_); }
  // The settings every view starts from; the view that starts the web
  // process early uses them too, as its process serves the panel's page.
  static WebKitSettings *newSettings();
  // Whether scripts go down a socket to the script runner in the web
  // process, rather than as one message each.
  bool sendsScriptsOneWay() const { return scriptPipe_ != nullptr; }

private:
  static gboolean onUserMessage(WebKitWebView *, WebKitUserMessage *message,
                                RazodWebView *self);
  static gboolean onDecidePolicy(WebKitWebView *,
                                 WebKitPolicyDecision *decision,
                                 WebKitPolicyDecisionType type,
                                 RazodWebView *self);
  static GtkWidget *onCreate(WebKitWebView *, WebKitNavigationAction *,
                             gpointer);
  static gboolean onPermission(WebKitWebView *,
                               WebKitPermissionRequest *request,
                               RazodWebView *self);
  static void onLoadChanged(WebKitWebView *, WebKitLoadEvent event,
                            RazodWebView *self);
  static gboolean onKeyPress(GtkWidget *, GdkEventKey *event,
                             RazodWebView *self);
  void greetScriptRunner();
  static void onScriptRunnerAnswer(GObject *view, GAsyncResult *result,
                                   gpointer self);
  static void onWebProcessTerminated(WebKitWebView *,
                                     WebKitWebProcessTerminationReason reason,
                                     RazodWebView *self);
  void stopLoadTimer();
  std::string currentURL() const;

  WebKitWebView *view_;
  // The panel outlives its web view.
  Panel &panel_;
  WebViewDelegate delegate_;
  std::string messageHandlerName_;
  unsigned loadTimer_ = 0;
  // The socket the runner took, and the one offered while the hello waits
  // for its answer.
  std::unique_ptr<PageScriptPipe> scriptPipe_;
  std::unique_ptr<PageScriptPipe> offeredPipe_;
  // Called off when the view goes, so that no answer reaches it after.
  GCancellable *greeting_ = g_cancellable_new();
  Log *log_;
};

} // namespace platform::linux_impl
