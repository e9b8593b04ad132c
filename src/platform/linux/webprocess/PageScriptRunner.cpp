// Loaded by WebKit into the panel's web process. It runs the scripts the
// application writes to the socket its hello handed over, in the page's own
// script world, so that frequent updates (one per pointer event) cost the
// application one write: no reply to wait for and wake up on, and no hop
// through WebKit's message threads on either side. Until the hello is
// answered, scripts come as user messages, one each. It also gives
// the page its message handlers (PageMessageHandlers.h).

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <webkit2/webkit-web-extension.h>

#include "platform/linux/PageCalls.h"
#include "platform/linux/PageScriptMessages.h"
#include "platform/linux/webprocess/PageMessageHandlers.h"

namespace {

using platform::linux_impl::installMessageHandlers;
using platform::linux_impl::kPageScript;
using platform::linux_impl::kPageScriptRunnerHello;
using platform::linux_impl::PageCall;
using platform::linux_impl::pageCallOf;
using platform::linux_impl::takeScriptFrames;

// The page's script context, kept on the page for its current document.
constexpr const char *kContext = "razod-main-frame-context";
// Its window object, kept beside it for the direct calls.
constexpr const char *kWindow = "razod-main-frame-window";
// The socket the page's scripts come from, kept on the page.
constexpr const char *kScripts = "razod-script-socket";
constexpr std::size_t kReadSize = 64 * 1024;

struct ScriptSocket {
  ScriptSocket(WebKitWebPage *page, int fd) : page(page), fd(fd) {}
  ~ScriptSocket() {
    if (watch != 0)
      g_source_remove(watch);
    close(fd);
  }

  WebKitWebPage *page; // owns this
  int fd;
  guint watch = 0;
  std::string pending;
  // Read while scripts run (see onReadable).
  std::string arrived;
  bool running = false;
  bool ended = false;
};

void onWindowObjectCleared(WebKitScriptWorld *, WebKitWebPage *page,
                           WebKitFrame *frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame))
    return;
  JSCContext *context = webkit_frame_get_js_context(frame);
  installMessageHandlers(page, context);
  g_object_set_data_full(G_OBJECT(page), kWindow,
                         jsc_context_get_global_object(context),
                         g_object_unref);
  g_object_set_data_full(G_OBJECT(page), kContext, context, g_object_unref);
}

// Calls the page's function as the script would: on the window, and only if
// the page has it (a missing one, or one that is no function, throws here
// where the script would have stopped or thrown). Up to three numbers go as
// plain values, without an object wrapping each.
JSCValue *call(JSCContext *context, JSCValue *window, const PageCall &call) {
  const auto &in = call.arguments;
  const char *name = call.function.c_str();
  auto number = [&](std::size_t i) { return std::get<double>(in[i]); };
  bool numbers = std::all_of(in.begin(), in.end(), [](const auto &argument) {
    return std::holds_alternative<double>(argument);
  });
  if (numbers && in.size() <= 3) {
    switch (in.size()) {
    case 0:
      return jsc_value_object_invoke_method(window, name, G_TYPE_NONE);
    case 1:
      return jsc_value_object_invoke_method(window, name, G_TYPE_DOUBLE,
                                            number(0), G_TYPE_NONE);
    case 2:
      return jsc_value_object_invoke_method(window, name, G_TYPE_DOUBLE,
                                            number(0), G_TYPE_DOUBLE, number(1),
                                            G_TYPE_NONE);
    default:
      return jsc_value_object_invoke_method(
          window, name, G_TYPE_DOUBLE, number(0), G_TYPE_DOUBLE, number(1),
          G_TYPE_DOUBLE, number(2), G_TYPE_NONE);
    }
  }
  std::vector<JSCValue *> arguments;
  arguments.reserve(in.size());
  for (const auto &argument : in) {
    if (const double *value = std::get_if<double>(&argument)) {
      arguments.push_back(jsc_value_new_number(context, *value));
    } else {
      std::string text(std::get<std::string_view>(argument));
      arguments.push_back(jsc_value_new_string(context, text.c_str()));
    }
  }
  JSCValue *result = jsc_value_object_invoke_methodv(
      window, name, static_cast<guint>(arguments.size()), arguments.data());
  for (JSCValue *argument : arguments)
    g_object_unref(argument);
  return result;
}

// A throwing script fails alone; text that is not UTF-8 is not run.
void run(WebKitWebPage *page, std::string_view script) {
  auto *context =
      static_cast<JSCContext *>(g_object_get_data(G_OBJECT(page), kContext));
  if (!context ||
      !g_utf8_validate_len(script.data(), static_cast<gssize>(script.size()),
                           nullptr))
    return;
  auto *window =
      static_cast<JSCValue *>(g_object_get_data(G_OBJECT(page), kWindow));
  auto pageCall = pageCallOf(script);
  JSCValue *result =
      pageCall ? call(context, window, *pageCall)
               : jsc_context_evaluate(context, script.data(),
                                      static_cast<gssize>(script.size()));
  g_clear_object(&result);
  jsc_context_clear_exception(context);
}

// Appends what the socket holds to `into`; false once the view's end has
// closed.
bool readAll(int fd, std::string &into) {
  char chunk[kReadSize];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

gboolean onReadable(gint fd, GIOCondition, gpointer data) {
  auto *socket = static_cast<ScriptSocket *>(data);
  // The watch may run again inside a script that spins a main loop of its
  // own: what it reads then waits for the outer call, which alone runs
  // scripts and drops the socket.
  bool open = readAll(fd, socket->running ? socket->arrived : socket->pending);
  socket->ended = socket->ended || !open;
  if (socket->running) {
    if (open)
      return G_SOURCE_CONTINUE;
    socket->watch = 0;
    return G_SOURCE_REMOVE;
  }
  socket->running = true;
  do {
    socket->pending += std::exchange(socket->arrived, {});
    takeScriptFrames(socket->pending, [&](std::string_view script) {
      run(socket->page, script);
    });
  } while (!socket->arrived.empty());
  socket->running = false;
  if (!socket->ended)
    return G_SOURCE_CONTINUE;
  // The view has gone: what arrived whole has run; the socket is dropped
  // with its watch.
  socket->watch = 0;
  g_object_set_data(G_OBJECT(socket->page), kScripts, nullptr);
  return G_SOURCE_REMOVE;
}

// Takes the socket the hello carries, in place of an earlier one.
bool takeScriptSocket(WebKitWebPage *page, WebKitUserMessage *hello) {
  GUnixFDList *fds = webkit_user_message_get_fd_list(hello);
  int fd = fds && g_unix_fd_list_get_length(fds) == 1
               ? g_unix_fd_list_get(fds, 0, nullptr)
               : -1;
  if (fd < 0)
    return false;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto *socket = new ScriptSocket(page, fd);
  // A watch that may recurse is not taken out of the main loop's poll and
  // put back around each dispatch, which costs the loop a wake-up of its
  // own for every script.
  GSource *source = g_unix_fd_source_new(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(source, G_SOURCE_FUNC(onReadable), socket, nullptr);
  socket->watch = g_source_attach(source, nullptr);
  g_source_unref(source);
  g_object_set_data_full(G_OBJECT(page), kScripts, socket, [](gpointer data) {
    delete static_cast<ScriptSocket *>(data);
  });
  return true;
}

gboolean onMessage(WebKitWebPage *page, WebKitUserMessage *message, gpointer) {
  const char *name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kPageScript) == 0) {
    GVariant *script = webkit_user_message_get_parameters(message);
    gsize length = 0;
    if (script && g_variant_is_of_type(script, G_VARIANT_TYPE_STRING)) {
      const char *text = g_variant_get_string(script, &length);
      run(page, std::string_view(text, length));
    }
    return TRUE;
  }
  if (g_strcmp0(name, kPageScriptRunnerHello) != 0)
    return FALSE;
  // Without a socket WebKit answers with an error, and the view goes on
  // without the runner.
  if (!takeScriptSocket(page, message))
    return FALSE;
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kPageScriptRunnerHello, nullptr));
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
