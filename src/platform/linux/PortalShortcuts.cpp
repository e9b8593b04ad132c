/*
 * Drives the desktop portal's global-shortcut protocol as a chain of asynchronous D-Bus steps held
 * in a shared State. The session bus is fetched, the application registered, the interface's
 * version read and its signals subscribed; then CreateSession, BindShortcuts and ListShortcuts run
 * one after another, each answering through a Request object's Response signal. Call replies reach
 * the State through weak pointers and are dropped once it is gone or over, while signal handlers
 * get a raw pointer that stop removes, and the destructor runs stop. Any failure goes through
 * fail, which stops everything and hands std::nullopt to the bound callback.
 */
#include "platform/linux/PortalShortcuts.h"

#include <gio/gio.h>

namespace platform::linux_impl {

namespace {

constexpr const char *kPortal = "org.freedesktop.portal.Desktop";
constexpr const char *kPath = "/org/freedesktop/portal/desktop";
constexpr const char *kInterface = "org.freedesktop.portal.GlobalShortcuts";
// The bus may start the portal for the first call. A request that shows
// the user a dialog answers at once; the user's answer comes as a signal.
constexpr int kCallTimeoutMs = 10000;

} // namespace

// Must be owned by a std::shared_ptr: call and start take weak_from_this, and the Response handler
// calls shared_from_this, which both rely on that ownership.
struct PortalShortcuts::State : std::enable_shared_from_this<State> {
  using Reply =
      std::function<void(State &, GVariant *reply, const GError *error)>;
  using Answer = std::function<void(State &, guint32 code, GVariant *results)>;

  State(std::string applicationId, Log &log)
      : applicationId(std::move(applicationId)), log(log) {}
  // Stopping here removes the signal subscriptions and the name watch, whose callbacks were given
  // a raw pointer to this State.
  ~State() { stop(); }

  void start();
  void registerApplication();
  void checkVersion();
  void subscribe();
  void createSession();
  void bindShortcuts();
  void listShortcuts(DesktopTriggers boundKeys);
  void report(const DesktopTriggers &keys);
  void fail(const std::string &why);
  void stop();

  void call(const char *interface, const char *method, GVariant *parameters,
            const char *replyType, Reply then);
  void request(const char *method,
               const std::function<GVariant *(const char *token)> &parameters,
               Answer answer);
  void awaitResponse(const std::string &path);
  unsigned subscribeTo(const char *interface, const char *member,
                       const char *path, GDBusSignalCallback callback);
  DesktopTriggers keysOf(GVariant *list) const;

  std::string applicationId;
  Log &log;
  std::vector<DesktopShortcut> shortcuts;
  std::function<void(std::uint32_t)> pressed;
  std::function<void(const std::optional<DesktopTriggers> &)> bound;
  // Owned reference to the session bus, set in start's callback and released by stop; null before
  // that.
  GDBusConnection *bus = nullptr;
  // Object path of the portal session, empty until CreateSession answers; Activated and
  // ShortcutsChanged signals naming any other session are ignored by comparing against it.
  std::string session;
  // Counter behind the request tokens, so each request of this State gets a distinct handle_token
  // and so a distinct Request path.
  unsigned tokens = 0;
  // Subscriptions that last for the session (Activated, ShortcutsChanged, Closed), all removed in
  // stop.
  std::vector<unsigned> subscriptions;
  // The Response subscription of the request under way, and its handler.
  unsigned response = 0;
  Answer answer;
  // Name-watch id, set once ListShortcuts answers; zero means no watch.
  unsigned portalWatch = 0;
  // Set first thing in stop; afterwards no reply handler runs and report stays silent.
  bool over = false;
};

// Calls a portal method asynchronously; `then` gets the reply, or a null reply with the error, and
// runs only while this State exists and is not over. A non-null replyType makes GLib turn a reply
// of another type into an error.
void PortalShortcuts::State::call(const char *interface, const char *method,
                                  GVariant *parameters, const char *replyType,
                                  Reply then) {
  // Allocated per call and freed by the callback through unique_ptr; the weak pointer lets a reply
  // that arrives after the State died be dropped.
  struct Pending {
    std::weak_ptr<State> state;
    Reply then;
  };
  g_dbus_connection_call(
      bus, kPortal, kPath, interface, method, parameters,
      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr,
      +[](GObject *source, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_finish(
            G_DBUS_CONNECTION(source), result, &error);
        auto state = pending->state.lock();
        if (state && !state->over)
          pending->then(*state, reply, error);
        // The reply is released after `then` returns, so anything borrowed from it is valid only
        // inside `then`.
        if (reply)
          g_variant_unref(reply);
        g_clear_error(&error);
      },
      new Pending{weak_from_this(), std::move(then)});
}

// Starts one request whose outcome comes later through Response; only one can be under way, since
// the next request replaces both `answer` and the Response subscription.
void PortalShortcuts::State::request(
    const char *method,
    const std::function<GVariant *(const char *token)> &parameters,
    Answer then) {
  // The portal answers at the path made of this connection's name and the
  // token; listening there before the call catches even an instant answer.
  std::string token = "quorin" + std::to_string(++tokens);
  // The unique name without its leading colon, dots made underscores: ":1.42" becomes "1_42", so
  // the path ends in /request/1_42/ and the token.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char &c : sender)
    if (c == '.')
      c = '_';
  std::string path = std::string(kPath) + "/request/" + sender + "/" + token;
  // The handler is stored before subscribing and calling, so a Response that arrives immediately
  // finds it.
  answer = std::move(then);
  awaitResponse(path);
  call(kInterface, method, parameters(token.c_str()), "(o)",
       [path, method](State &state, GVariant *reply, const GError *error) {
         if (!reply) {
           // With no reply, GLib has set the error, whose message fail logs.
           state.fail(std::string(method) + ": " + error->message);
           return;
         }
         // Portals older than the token choose a path of their own.
         const char *handle = nullptr;
         // The handle is borrowed from the reply; when it differs from the expected path, only the
         // Response subscription moves, and `answer` stays in place.
         g_variant_get(reply, "(&o)", &handle);
         if (path != handle)
           state.awaitResponse(handle);
       });
}

void PortalShortcuts::State::awaitResponse(const std::string &path) {
  // Only one Response subscription exists at a time; subscribing to a new path drops the old one.
  if (response)
    g_dbus_connection_signal_unsubscribe(bus, response);
  response = g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *bus, const char *, const char *, const char *,
         const char *, GVariant *parameters, gpointer data) {
        auto *state = static_cast<State *>(data);
        // A signal of any other shape is ignored, and the subscription stays to wait for a proper
        // Response.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
          return;
        // Removed before the handler runs, so a subscription the handler makes for its next
        // request is not undone afterwards.
        g_dbus_connection_signal_unsubscribe(bus, state->response);
        state->response = 0;
        guint32 code = 2;
        GVariant *results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        // The handler may start the next request, which replaces it.
        Answer handler = std::move(state->answer);
        // Keeps the State alive through the handler, which may call fail and so the bound
        // callback, after which the owner may drop its last reference.
        auto keep = state->shared_from_this();
        handler(*state, code, results);
        g_variant_unref(results);
      },
      this, nullptr);
}

// Subscribes to a signal sent by the portal, with this State as user data, and records the id so
// stop can remove it; `path` limits it to one object.
unsigned PortalShortcuts::State::subscribeTo(const char *interface,
                                             const char *member,
                                             const char *path,
                                             GDBusSignalCallback callback) {
  unsigned id = g_dbus_connection_signal_subscribe(
      bus, kPortal, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      callback, this, nullptr);
  subscriptions.push_back(id);
  return id;
}

// Fetches the session bus asynchronously; the rest of the chain starts from its callback.
void PortalShortcuts::State::start() {
  struct Pending {
    std::weak_ptr<State> state;
  };
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject *, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending *>(data));
        GError *error = nullptr;
        GDBusConnection *bus = g_bus_get_finish(result, &error);
        auto state = pending->state.lock();
        // A State dropped or stopped while waiting keeps no bus: the reference just obtained is
        // released.
        if (!state || state->over) {
          if (bus)
            g_object_unref(bus);
        } else if (!bus) {
          state->fail(std::string("no session bus: ") + error->message);
        } else {
          state->bus = bus;
          state->registerApplication();
        }
        g_clear_error(&error);
      },
      new Pending{weak_from_this()});
}

void PortalShortcuts::State::registerApplication() {
  // The portal knows an application outside a sandbox by the id it gives,
  // before its first other call, and lists its shortcuts under that name.
  // Portals without the registry, or without the desktop entry, know it by
  // its process instead: the shortcuts work either way.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // Reply and error are both ignored, so the chain goes on to checkVersion whether or not the
  // registry answered.
  call("org.freedesktop.host.portal.Registry", "Register",
       g_variant_new("(sa{sv})", applicationId.c_str(), &options), nullptr,
       [](State &state, GVariant *, const GError *) { state.checkVersion(); });
}

// Reads the GlobalShortcuts interface's version property; only whether the read succeeds matters,
// and a failed read ends the whole binding.
void PortalShortcuts::State::checkVersion() {
  call("org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", kInterface, "version"), "(v)",
       [](State &state, GVariant *reply, const GError *error) {
         if (!reply) {
           state.fail(std::string("the desktop portal offers no global "
                                  "shortcuts: ") +
                      error->message);
           return;
         }
         // Subscribed before the session exists; until session is set, their signals match no
         // session and are ignored.
         state.subscribe();
         state.createSession();
       });
}

void PortalShortcuts::State::subscribe() {
  subscribeTo(
      kInterface, "Activated", kPath,
      [](GDBusConnection *, const char *, const char *, const char *,
         const char *, GVariant *parameters, gpointer data) {
        auto *state = static_cast<State *>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
          return;
        // Only the session handle and the shortcut id are read from the (osta{sv}) parameters,
        // both borrowed from the signal.
        const char *session = nullptr, *id = nullptr;
        g_variant_get_child(parameters, 0, "&o", &session);
        g_variant_get_child(parameters, 1, "&s", &id);
        if (state->session != session)
          return;
        // Each shortcut whose id matches is reported, so duplicate ids would each fire; without a
        // pressed callback nothing happens.
        for (const auto &shortcut : state->shortcuts)
          if (shortcut.id == id && state->pressed)
            state->pressed(shortcut.identifier);
      });
  subscribeTo(
      kInterface, "ShortcutsChanged", kPath,
      [](GDBusConnection *, const char *, const char *, const char *,
         const char *, GVariant *parameters, gpointer data) {
        auto *state = static_cast<State *>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")))
          return;
        const char *session = nullptr;
        GVariant *list = nullptr;
        // The list is a new reference, released after reading whether or not the session matched.
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &list);
        if (state->session == session)
          state->report(state->keysOf(list));
        g_variant_unref(list);
      });
}

void PortalShortcuts::State::createSession() {
  // The one token serves as handle_token, which fixes the Request path, and as
  // session_handle_token, which fixes the session's path.
  request(
      "CreateSession",
      [](const char *token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token));
        return g_variant_new("(a{sv})", &options);
      },
      [](State &state, guint32 code, GVariant *results) {
        // The session handle is a string, or an object path from portals
        // that follow the type it was meant to have.
        GVariant *handle =
            g_variant_lookup_value(results, "session_handle", nullptr);
        // A non-zero code, a missing handle or a handle of any other type ends the binding.
        if (code != 0 || !handle ||
            !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
              g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
          if (handle)
            g_variant_unref(handle);
          state.fail("the desktop portal made no shortcut session");
          return;
        }
        // g_variant_get_string reads both a string and an object path, so either form lands in
        // session.
        state.session = g_variant_get_string(handle, nullptr);
        g_variant_unref(handle);
        // A Closed signal on the session's own path ends everything through fail.
        state.subscribeTo(
            "org.freedesktop.portal.Session", "Closed", state.session.c_str(),
            [](GDBusConnection *, const char *, const char *, const char *,
               const char *, GVariant *, gpointer data) {
              static_cast<State *>(data)->fail(
                  "the desktop closed the shortcut session");
            });
        state.bindShortcuts();
      });
}

// Sends each shortcut's id and description, plus its preferred key written by trigger when there
// is one; the keys in the answer go to listShortcuts as a fallback.
void PortalShortcuts::State::bindShortcuts() {
  request(
      "BindShortcuts",
      [this](const char *token) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto &shortcut : shortcuts) {
          GVariantBuilder properties;
          g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(
              &properties, "{sv}", "description",
              g_variant_new_string(shortcut.description.c_str()));
          if (shortcut.preferredKey)
            g_variant_builder_add(
                &properties, "{sv}", "preferred_trigger",
                g_variant_new_string(trigger(*shortcut.preferredKey).c_str()));
          g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(),
                                &properties);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token));
        return g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &list, "",
                             &options);
      },
      [](State &state, guint32 code, GVariant *results) {
        // Code 1 is reported as the user's refusal; any other non-zero code as the desktop's
        // failure.
        if (code != 0) {
          state.fail(code == 1 ? "the user declined the shortcuts"
                               : "the desktop could not bind the shortcuts");
          return;
        }
        GVariant *list = g_variant_lookup_value(results, "shortcuts",
                                                G_VARIANT_TYPE("a(sa{sv})"));
        // An answer without a shortcuts list leaves the fallback empty.
        DesktopTriggers keys;
        if (list) {
          keys = state.keysOf(list);
          g_variant_unref(list);
        }
        state.listShortcuts(std::move(keys));
      });
}

void PortalShortcuts::State::listShortcuts(DesktopTriggers boundKeys) {
  // The answer to the binding may name only the shortcuts it changed; the
  // list has all of them as they are now.
  request(
      "ListShortcuts",
      [this](const char *token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token));
        return g_variant_new("(oa{sv})", session.c_str(), &options);
      },
      [boundKeys](State &state, guint32 code, GVariant *results) {
        // A failed listing, or one without a shortcuts list, falls back to the keys from
        // BindShortcuts rather than failing.
        GVariant *list =
            code == 0 ? g_variant_lookup_value(results, "shortcuts",
                                               G_VARIANT_TYPE("a(sa{sv})"))
                      : nullptr;
        DesktopTriggers keys = list ? state.keysOf(list) : boundKeys;
        if (list)
          g_variant_unref(list);
        // The portal's name is watched only from here on; GLib invokes one of the watch handlers
        // after watching starts, so a portal already gone is noticed as well.
        state.portalWatch = g_bus_watch_name_on_connection(
            state.bus, kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
            [](GDBusConnection *, const char *, gpointer data) {
              static_cast<State *>(data)->fail("the desktop portal went away");
            },
            &state, nullptr);
        state.report(keys);
      });
}

// Maps each listed shortcut id back to its identifier, with trigger_description as the key text;
// ids this State did not bind are skipped, and a missing description gives empty text.
DesktopTriggers PortalShortcuts::State::keysOf(GVariant *list) const {
  DesktopTriggers keys;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char *id = nullptr;
  GVariant *properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char *trigger = "";
    g_variant_lookup(properties, "trigger_description", "&s", &trigger);
    for (const auto &shortcut : shortcuts)
      if (shortcut.id == id)
        keys[shortcut.identifier] = trigger;
    g_variant_unref(properties);
  }
  return keys;
}

void PortalShortcuts::State::report(const DesktopTriggers &keys) {
  if (!over && bound)
    bound(keys);
}

// Acts at most once: a second failure, such as the portal vanishing after the session closed,
// returns here.
void PortalShortcuts::State::fail(const std::string &why) {
  if (over)
    return;
  log.line("[ZarvoRazod] desktop shortcuts: " + why);
  // Stopped before bound hears std::nullopt, so nothing that callback does can bring another
  // report.
  stop();
  if (bound)
    bound(std::nullopt);
}

// Repeatable: each id is zeroed or cleared after removal, so the destructor's call after fail does
// nothing more.
void PortalShortcuts::State::stop() {
  over = true;
  if (portalWatch)
    g_bus_unwatch_name(portalWatch);
  portalWatch = 0;
  // Without a bus, no signal can have been subscribed, so nothing else is left to release.
  if (!bus)
    return;
  if (response)
    g_dbus_connection_signal_unsubscribe(bus, response);
  response = 0;
  for (unsigned id : subscriptions)
    g_dbus_connection_signal_unsubscribe(bus, id);
  subscriptions.clear();
  g_clear_object(&bus);
}

PortalShortcuts::PortalShortcuts(std::string applicationId, Log &log)
    : applicationId_(std::move(applicationId)), log_(log) {}

PortalShortcuts::~PortalShortcuts() = default;

// Each call replaces the State; the previous one stops in its destructor once its last shared_ptr
// is gone, and its pending replies are then dropped.
void PortalShortcuts::bind(
    std::vector<DesktopShortcut> shortcuts,
    std::function<void(std::uint32_t)> pressed,
    std::function<void(const std::optional<DesktopTriggers> &)> bound) {
  state_ = std::make_shared<State>(applicationId_, log_);
  state_->shortcuts = std::move(shortcuts);
  state_->pressed = std::move(pressed);
  state_->bound = std::move(bound);
  state_->start();
}

// The modifier order is fixed whatever the key holds: option and super with the name "F5" give
// "ALT+LOGO+F5".
std::string PortalShortcuts::trigger(const HotKey &key) {
  std::string text;
  if (key.modifiers & HotKeyModifier::command)
    text += "CTRL+";
  if (key.modifiers & HotKeyModifier::option)
    text += "ALT+";
  if (key.modifiers & HotKeyModifier::shift)
    text += "SHIFT+";
  if (key.modifiers & HotKeyModifier::super)
    text += "LOGO+";
  return text + key.name;
}

} // namespace platform::linux_impl
