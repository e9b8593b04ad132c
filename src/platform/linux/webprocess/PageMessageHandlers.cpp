#include "platform/linux/webprocess/PageMessageHandlers.h"

#include "platform/linux/PageScriptMessages.h"

namespace platform::linux_impl {

namespace {

// A value with no JSON form (undefined, a function, a cycle) goes as null.
void postToView(const char *name, JSCValue *value, gpointer page) {
  char *json = value ? jsc_value_to_json(value, 0) : nullptr;
  if (!json && value)
    jsc_context_clear_exception(jsc_value_get_context(value));
  webkit_web_page_send_message_to_view(
      WEBKIT_WEB_PAGE(page),
      webkit_user_message_new(
          kPageScriptMessage,
          g_variant_new("(ss)", name ? name : "", json ? json : "null")),
      nullptr, nullptr, nullptr);
  g_free(json);
}

// Every handler name answers, as a frozen object whose postMessage hands
// the name and the value to `post`.
constexpr const char *kInstall = R"((post) => {
  const handlers = new Proxy({}, {
    get: (_, name) => typeof name === 'string'
      ? Object.freeze({ postMessage: (value) => post(name, value) })
      : undefined,
  });
  Object.defineProperty(window, 'webkit',
    { value: Object.freeze({ messageHandlers: handlers }) });
})";

} // namespace

void installMessageHandlers(WebKitWebPage *page, JSCContext *context) {
  // The page owns the context, and the context the function: the page
  // outlives every call.
  JSCValue *post = jsc_value_new_function(
      context, nullptr, G_CALLBACK(postToView), page, nullptr, G_TYPE_NONE, 2,
      G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue *install = jsc_context_evaluate(context, kInstall, -1);
  JSCValue *done =
      jsc_value_function_call(install, JSC_TYPE_VALUE, post, G_TYPE_NONE);
  g_clear_object(&done);
  g_object_unref(install);
  g_object_unref(post);
  jsc_context_clear_exception(context);
}

} // namespace platform::linux_impl
