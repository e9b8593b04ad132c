// Loaded by WebKit into the panel's web process. It runs the scripts the
// application sends as one-way messages in the page's own script world, so
// that frequent updates (one per pointer event) cost the application no
// reply to wait for and wake up on. It answers the view's hello; until the
// answer, the application evaluates scripts the usual way.

#include <webkit2/webkit-web-extension.h>

#include "platform/linux/PageScriptMessages.h"

namespace {

using platform::linux_impl::kPageScriptMessage;
using platform::linux_impl::kPageScriptRunnerHello;

// The page's script context, kept on the page for its current document.
constexpr const char *kContext = "razod-main-frame-context";

void onWindowObjectCleared(WebKitScriptWorld *, WebKitWebPage *page,
                           WebKitFrame *frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame))
    return;
  g_object_set_data_full(G_OBJECT(page), kContext,
                         webkit_frame_get_js_context(frame), g_object_unref);
}

gboolean onMessage(WebKitWebPage *page, WebKitUserMessage *message, gpointer) {
  const char *name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kPageScriptRunnerHello) == 0) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kPageScriptRunnerHello, nullptr));
    return TRUE;
  }
  if (g_strcmp0(name, kPageScriptMessage) != 0)
    return FALSE;
  GVariant *parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    return TRUE;
  gsize length = 0;
  const char *script = g_variant_get_string(parameters, &length);
  auto *context =
      static_cast<JSCContext *>(g_object_get_data(G_OBJECT(page), kContext));
  if (!context)
    return TRUE;
  JSCValue *result =
      jsc_context_evaluate(context, script, static_cast<gssize>(length));
  g_clear_object(&result);
  jsc_context_clear_exception(context);
  return TRUE;
}

void onPageCreated(WebKitWebExtension *, WebKitWebPage *page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onMessage),
                   nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize(WebKitWebExtension *extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated),
                   nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
}
