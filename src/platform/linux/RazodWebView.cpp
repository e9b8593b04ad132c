#include "platform/linux/RazodWebView.h"

#include <cmath>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/linux/EditingKeys.h"
#include "platform/linux/FreedMemory.h"
#include "platform/linux/PageScriptMessages.h"

namespace platform::linux_impl {

namespace {

std::optional<std::string>
requestURL(WebKitNavigationPolicyDecision *decision) {
  WebKitNavigationAction *action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest *request =
      action ? webkit_navigation_action_get_request(action) : nullptr;
  const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri)
    return std::nullopt;
  return std::string(uri);
}

} // namespace

RazodWebView::RazodWebView(Panel &panel,
                           const WebViewConfiguration &configuration,
                           WebViewDelegate delegate, WebKitWebView *relatedView,
                           Log *log)
    : panel_(panel), delegate_(std::move(delegate)),
      messageHandlerName_(configuration.messageHandlerName), log_(log) {
  // The page's message handlers are the web process plug-in's
  // (webprocess/PageMessageHandlers.h), not WebKit's: a handler of WebKit's
  // hands this process every message as a script value, which starts a
  // JavaScript engine here (some 6 MB resident) for JSON text.
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (configuration.userScript) {
    WebKitUserScript *script = webkit_user_script_new(
        configuration.userScript->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings *settings = newSettings();
  webkit_settings_set_media_playback_requires_user_gesture(
      settings, configuration.mediaPlaybackRequiresUserAction);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Tests on machines without a microphone or camera use WebKit's
  // simulated devices, so that permission requests still happen.
  if (const char *mock = g_getenv("ZARVO_RAZOD_MOCK_CAPTURE_DEVICES");
      mock && g_str_equal(mock, "1"))
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                   "settings", settings, "related-view", relatedView, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_ref_sink(view_);

  GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &transparent);
  webkit_web_view_set_zoom_level(view_, 1.0);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(onKeyPress), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(onUserMessage),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(onWebProcessTerminated), this);
}

// The panel is small and drawn without OpenGL: its web process sets up no
// GL compositor for the page, the costliest part of its start where GL is
// done in software, and the page shows on X servers where WebKit's GL
// compositing draws nothing.
WebKitSettings *RazodWebView::newSettings() {
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

gboolean RazodWebView::onUserMessage(WebKitWebView *,
                                     WebKitUserMessage *message,
                                     RazodWebView *self) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPageScriptMessage) != 0)
    return FALSE;
  GVariant *parameters = webkit_user_message_get_parameters(message);
  if (!parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) ||
      !self->delegate_.didReceiveScriptMessage)
    return TRUE;
  const char *name = nullptr;
  const char *json = nullptr;
  g_variant_get(parameters, "(&s&s)", &name, &json);
  if (self->messageHandlerName_ != name)
    return TRUE;
  auto body = nlohmann::json::parse(json, nullptr, false);
  // Only the main frame has the handlers, and every navigation is held to
  // the own origin, so the document the view shows stands for the sender.
  ScriptMessage script{body.is_discarded() ? nlohmann::json() : std::move(body),
                       true, self->currentURL()};
  self->delegate_.didReceiveScriptMessage(script);
  return TRUE;
}

gboolean RazodWebView::onDecidePolicy(WebKitWebView *,
                                      WebKitPolicyDecision *decision,
                                      WebKitPolicyDecisionType type,
                                      RazodWebView *self) {
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
    NavigationAction action{
        requestURL(WEBKIT_NAVIGATION_POLICY_DECISION(decision)), true, false};
    bool allow = self->delegate_.allowNavigation &&
                 self->delegate_.allowNavigation(action);
    allow ? webkit_policy_decision_use(decision)
          : webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    webkit_policy_decision_ignore(decision);
    return TRUE;
  case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    // Nothing is ever downloaded: what the view cannot show is dropped.
    if (!webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

GtkWidget *RazodWebView::onCreate(WebKitWebView *, WebKitNavigationAction *,
                                  gpointer) {
  return nullptr;
}

gboolean RazodWebView::onPermission(WebKitWebView *,
                                    WebKitPermissionRequest *request,
                                    RazodWebView *self) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto *media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    MediaCaptureRequest capture{
        video ? (audio ? MediaCaptureKind::cameraAndMicrophone
                       : MediaCaptureKind::camera)
              : MediaCaptureKind::microphone,
        true, self->currentURL()};
    allow = (audio || video) && self->delegate_.allowMediaCapture &&
            self->delegate_.allowMediaCapture(capture);
  }
  // Every other request (location, notifications, pointer lock...) is
  // refused without asking.
  allow ? webkit_permission_request_allow(request)
        : webkit_permission_request_deny(request);
  return TRUE;
}

void RazodWebView::onLoadChanged(WebKitWebView *, WebKitLoadEvent event,
                                 RazodWebView *self) {
  if (event == WEBKIT_LOAD_FINISHED) {
    self->stopLoadTimer();
    returnFreedMemorySoon();
  }
  if (event == WEBKIT_LOAD_COMMITTED)
    self->greetScriptRunner();
  if (!self->log_)
    return;
  switch (event) {
  case WEBKIT_LOAD_STARTED:
    self->log_->debug("[ZarvoRazod] page load started");
    break;
  case WEBKIT_LOAD_COMMITTED:
    self->log_->debug("[ZarvoRazod] page load committed");
    break;
  case WEBKIT_LOAD_FINISHED:
    self->log_->debug("[ZarvoRazod] page load finished");
    break;
  default:
    break;
  }
}

gboolean RazodWebView::onKeyPress(GtkWidget *, GdkEventKey *event,
                                  RazodWebView *self) {
  auto key = editingKeyFor(*event);
  if (!key)
    return FALSE;
  // Files and pictures on the clipboard become attachments instead.
  if (*key == EditingKey::paste && self->panel_.pasteAttachments &&
      self->panel_.pasteAttachments())
    return TRUE;
  const char *command = WEBKIT_EDITING_COMMAND_PASTE;
  switch (*key) {
  case EditingKey::copy:
    command = WEBKIT_EDITING_COMMAND_COPY;
    break;
  case EditingKey::cut:
    command = WEBKIT_EDITING_COMMAND_CUT;
    break;
  case EditingKey::paste:
    break;
  case EditingKey::selectAll:
    command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
    break;
  case EditingKey::undo:
    command = WEBKIT_EDITING_COMMAND_UNDO;
    break;
  case EditingKey::redo:
    command = WEBKIT_EDITING_COMMAND_REDO;
    break;
  }
  webkit_web_view_execute_editing_command(self->view_, command);
  return TRUE;
}

void RazodWebView::onWebProcessTerminated(
    WebKitWebView *, WebKitWebProcessTerminationReason reason,
    RazodWebView *self) {
  // A load still running died with the process, and so did the runner's
  // end of the socket.
  self->stopLoadTimer();
  self->scriptPipe_.reset();
  if (!self->delegate_.webProcessTerminated)
    return;
  switch (reason) {
  case WEBKIT_WEB_PROCESS_CRASHED:
    self->delegate_.webProcessTerminated(WebProcessEnd::crashed);
    break;
  case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
    self->delegate_.webProcessTerminated(WebProcessEnd::exceededMemoryLimit);
    break;
  case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
    self->delegate_.webProcessTerminated(
        WebProcessEnd::terminatedByApplication);
    break;
  }
}

RazodWebView::~RazodWebView() {
  stopLoadTimer();
  g_cancellable_cancel(greeting_);
  g_object_unref(greeting_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

std::string RazodWebView::currentURL() const {
  const char *uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

// Hands the page one end of a socket for scripts; a page without the script
// runner answers with an error, and the next page is asked again.
void RazodWebView::greetScriptRunner() {
  if (scriptPipe_ || offeredPipe_)
    return;
  PageScriptPipe::Ends ends = PageScriptPipe::open();
  if (ends.own < 0)
    return;
  GUnixFDList *fds = g_unix_fd_list_new();
  bool added = g_unix_fd_list_append(fds, ends.peer, nullptr) >= 0;
  close(ends.peer);
  if (!added) {
    close(ends.own);
    g_object_unref(fds);
    return;
  }
  offeredPipe_ = std::make_unique<PageScriptPipe>(ends.own);
  // The message holds the list (and the runner's end in it) while it needs
  // it; a list kept here would keep an end for every page ever loaded.
  WebKitUserMessage *hello = webkit_user_message_new_with_fd_list(
      kPageScriptRunnerHello, nullptr, fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view_, hello, greeting_, &RazodWebView::onScriptRunnerAnswer, this);
}

void RazodWebView::onScriptRunnerAnswer(GObject *view, GAsyncResult *result,
                                        gpointer data) {
  GError *error = nullptr;
  WebKitUserMessage *answer = webkit_web_view_send_message_to_page_finish(
      WEBKIT_WEB_VIEW(view), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error); // the web view has gone
    return;
  }
  auto *self = static_cast<RazodWebView *>(data);
  // The answer follows every message sent to the page before the hello, so
  // scripts sent down the socket from now on come after them.
  if (answer)
    self->scriptPipe_ = std::move(self->offeredPipe_);
  self->offeredPipe_.reset();
  g_clear_error(&error);
  g_clear_object(&answer);
}

void RazodWebView::evaluateJavaScript(const std::string &script) {
  // While the hello is on its way, scripts wait in the offered socket: the
  // runner reads it once it has taken it, after every earlier message.
  for (auto *pipe : {&scriptPipe_, &offeredPipe_}) {
    if (!*pipe)
      continue;
    if ((*pipe)->send(script))
      return;
    // The runner's end went with its web process; the next page gets a
    // new socket.
    pipe->reset();
  }
  // Before any page of this view has committed, the script goes to the
  // runner as a message (see PageScriptMessages.h); text that is not UTF-8
  // is not run.
  if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()),
                       nullptr))
    return;
  webkit_web_view_send_message_to_page(
      view_,
      webkit_user_message_new(kPageScript,
                              g_variant_new_string(script.c_str())),
      nullptr, nullptr, nullptr);
}

void RazodWebView::paste() {
  webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
}

void RazodWebView::load(const std::string &url, double timeout) {
  stopLoadTimer();
  webkit_web_view_load_uri(view_, url.c_str());
  loadTimer_ = g_timeout_add(
      static_cast<guint>(std::lround(timeout * 1000)),
      +[](gpointer data) -> gboolean {
        auto *self = static_cast<RazodWebView *>(data);
        self->loadTimer_ = 0;
        webkit_web_view_stop_loading(self->view_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void RazodWebView::stopLoadTimer() {
  if (loadTimer_ != 0)
    g_source_remove(loadTimer_);
  loadTimer_ = 0;
}

} // namespace platform::linux_impl
