// A desktop portal with global shortcuts for the end-to-end tests: owns
// org.freedesktop.portal.Desktop on the session bus it is started on and
// serves org.freedesktop.portal.GlobalShortcuts (CreateSession,
// BindShortcuts, ListShortcuts, each answered through a Request's Response
// signal at the path its handle_token gives) and the host application
// registry, as xdg-desktop-portal does.
//
// Arguments ID=TEXT are keys the desktop gives whatever the application
// prefers, as after the user chose them in the desktop's settings; other
// shortcuts get their preferred trigger as it was asked for. Every call is
// printed as one JSON line; "ready" once the name is owned. Lines on
// standard input act as the desktop: "activate ID" presses a shortcut,
// "change ID TEXT" gives it another key and says so.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Every interface is registered at this one object path, and each request and session handle is
// built under it.
constexpr const char *kPath = "/org/freedesktop/portal/desktop";
constexpr const char *kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char *kIntrospection =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/>"
    "</method>"
    "<method name='ListShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/>"
    "</method>"
    "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/>"
    "<arg type='a{sv}'/></signal>"
    "<signal name='Deactivated'><arg type='o'/><arg type='s'/>"
    "<arg type='t'/><arg type='a{sv}'/></signal>"
    "<signal name='ShortcutsChanged'><arg type='o'/>"
    "<arg type='a(sa{sv})'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.host.portal.Registry'>"
    "<method name='Register'><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/></method>"
    "</interface></node>";

// What the desktop reports for one bound shortcut; trigger is sent back as trigger_description.
struct Shortcut {
  std::string description;
  std::string trigger;
};

// Set when the bus is acquired; respond and act send their signals through it, so they must not
// run before that.
GDBusConnection *bus;
std::map<std::string, std::string> given; // from the arguments
// Only the latest CreateSession is kept; a later one replaces the session path used in every
// signal.
std::string session;                      // the one session
// The unique name of the last caller of CreateSession; Activated, Deactivated and ShortcutsChanged
// are sent to it alone.
std::string owner;                        // the application's bus name
// Bindings stay across BindShortcuts calls; binding an id again overwrites it, and the map keeps
// the list sorted by id.
std::map<std::string, Shortcut> bound;    // by id, in id order

// Bytes below 0x20 are dropped rather than escaped, so "a", tab, "b" comes out as "ab".
std::string json(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20)
      out += c;
  }
  return out + "\"";
}

void print(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Returns the string under key in an a{sv} dictionary, or "" when the key is absent or holds
// another type; the borrowed text is copied into the returned string.
std::string optionText(GVariant *options, const char *key) {
  const char *text = "";
  g_variant_lookup(options, key, "&s", &text);
  return text;
}

// The path of a request or session of `sender` named by `token`.
std::string handle(const char *kind, const char *sender,
                   const std::string &token) {
  // sender + 1 skips the leading colon of a unique name and dots become underscores: sender
  // ":1.42", kind "request" and token "t1" give kPath + "/request/1_42/t1".
  std::string name = sender + 1;
  for (char &c : name)
    if (c == '.')
      c = '_';
  return std::string(kPath) + "/" + kind + "/" + name + "/" + token;
}

// Builds the a(sa{sv}) array of every bound shortcut with its description and trigger_description,
// in id order, as a floating value for the caller to wrap.
GVariant *shortcutList() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto &[id, shortcut] : bound) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "trigger_description",
                          g_variant_new_string(shortcut.trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &properties);
  }
  return g_variant_builder_end(&list);
}

// Answers a request after its method has returned, as the portal does.
void respond(const std::string &request, const char *sender,
             GVariant *results) {
  // Copies request and sender because the strings onCall receives do not outlive the call, while
  // the signal goes out on a later main-loop turn.
  struct Response {
    std::string request, sender;
    GVariant *results;
  };
  // Deferring to an idle source lets the method reply carrying the request path go out first, so
  // the caller can subscribe to Response on that path before the signal comes.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto *response = static_cast<Response *>(data);
        g_dbus_connection_emit_signal(
            bus, response->sender.c_str(), response->request.c_str(),
            "org.freedesktop.portal.Request", "Response",
            g_variant_new("(u@a{sv})", 0u, response->results), nullptr);
        delete response;
        return G_SOURCE_REMOVE;
      },
      new Response{request, sender, g_variant_ref_sink(results)});
}

// A null key gives an empty dictionary, which act uses as the options of Activated and
// Deactivated.
GVariant *results(const char *key, GVariant *value) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (key)
    g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

void onCall(GDBusConnection *, const char *sender, const char *,
            const char *interface, const char *method, GVariant *parameters,
            GDBusMethodInvocation *invocation, gpointer) {
  // Register belongs to the registry interface and uses no request object, so it replies and
  // returns before the request handling below.
  if (g_strcmp0(method, "Register") == 0) {
    const char *appId = nullptr;
    g_variant_get_child(parameters, 0, "&s", &appId);
    print("{\"call\":\"Register\",\"appId\":" + json(appId) + "}");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (g_strcmp0(interface, kShortcuts) != 0)
    return;
  // The options dictionary is the last argument of each of the three GlobalShortcuts methods
  // (first of CreateSession, fourth of BindShortcuts, second of ListShortcuts), so the last child
  // finds it without per-method indexes.
  GVariant *options = g_variant_get_child_value(
      parameters, g_variant_n_children(parameters) - 1);
  std::string request =
      handle("request", sender, optionText(options, "handle_token"));
  if (g_strcmp0(method, "CreateSession") == 0) {
    session =
        handle("session", sender, optionText(options, "session_handle_token"));
    owner = sender;
    print("{\"call\":\"CreateSession\"}");
    respond(request, sender,
            results("session_handle", g_variant_new_string(session.c_str())));
  } else if (g_strcmp0(method, "BindShortcuts") == 0) {
    GVariantIter *iter = nullptr;
    const char *id = nullptr;
    GVariant *properties = nullptr;
    g_variant_get_child(parameters, 1, "a(sa{sv})", &iter);
    std::string line = "{\"call\":\"BindShortcuts\",\"shortcuts\":[";
    // "&s" borrows id from the array while "@a{sv}" hands out a new reference to each properties
    // dictionary, released at the end of each turn.
    while (g_variant_iter_next(iter, "(&s@a{sv})", &id, &properties)) {
      std::string preferred = optionText(properties, "preferred_trigger");
      std::string description = optionText(properties, "description");
      // A comma goes before every entry but the first, detected by the line still ending in '['.
      if (line.back() != '[')
        line += ",";
      line += "{\"id\":" + json(id) + ",\"description\":" + json(description) +
              ",\"preferred_trigger\":" + json(preferred) + "}";
      // A key given on the command line wins over the preferred trigger: with argument a=CTRL+X
      // and preferred "CTRL+Y", a is bound to CTRL+X.
      bound[id] = {description, given.contains(id) ? given[id] : preferred};
      g_variant_unref(properties);
    }
    g_variant_iter_free(iter);
    print(line + "]}");
    // The response lists all bound shortcuts, those from earlier calls included, not only the ones
    // in this call.
    respond(request, sender, results("shortcuts", shortcutList()));
  } else if (g_strcmp0(method, "ListShortcuts") == 0) {
    print("{\"call\":\"ListShortcuts\"}");
    respond(request, sender, results("shortcuts", shortcutList()));
  }
  g_variant_unref(options);
  // The method replies with the request path at once; the Response signal follows from the idle
  // source queued above.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(o)", request.c_str()));
}

// Every property read gets 1, which serves version, the only property declared.
GVariant *onGetProperty(GDBusConnection *, const char *, const char *,
                        const char *, const char *, GError **, gpointer) {
  return g_variant_new_uint32(1);
}

// One line from the test, acting as the desktop.
void act(const std::string &line) {
  // The command is the text before the first space and rest all text after that space, or empty
  // when there is none: "change a CTRL+B" gives "change" and "a CTRL+B".
  std::string command = line.substr(0, line.find(' '));
  std::string rest = line.size() > command.size()
                         ? line.substr(command.size() + 1)
                         : std::string();
  if (command == "activate") {
    // One press is sent as Activated followed at once by Deactivated, each stamped with the
    // monotonic time in milliseconds.
    for (const char *signal : {"Activated", "Deactivated"})
      g_dbus_connection_emit_signal(
          bus, owner.c_str(), kPath, kShortcuts, signal,
          g_variant_new("(ost@a{sv})", session.c_str(), rest.c_str(),
                        g_get_monotonic_time() / 1000,
                        results(nullptr, nullptr)),
          nullptr);
  } else if (command == "change") {
    // For rest "a CTRL+B" the id is "a" and the new trigger "CTRL+B"; an id not yet bound is
    // created with an empty description.
    std::string id = rest.substr(0, rest.find(' '));
    bound[id].trigger = rest.substr(id.size() + 1);
    g_dbus_connection_emit_signal(
        bus, owner.c_str(), kPath, kShortcuts, "ShortcutsChanged",
        g_variant_new("(o@a(sa{sv}))", session.c_str(), shortcutList()),
        nullptr);
  }
  // Flushes so the signals have left before "done" is printed, letting the test wait for "done"
  // and then expect them delivered.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  print("{\"done\":" + json(line) + "}");
}

} // namespace

int main(int argc, char **argv) {
  // Each argument is split at its first '=': "a=CTRL+X" gives given["a"] = "CTRL+X"; with no '='
  // the npos + 1 start wraps to 0, so "a" maps to "a".
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto equals = argument.find('=');
    given[argument.substr(0, equals)] = argument.substr(equals + 1);
  }
  // Standard input is watched on the main loop, so desktop commands and D-Bus calls are handled in
  // turn on one thread.
  GIOChannel *input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, G_IO_IN,
      [](GIOChannel *channel, GIOCondition, gpointer) -> gboolean {
        gchar *line = nullptr;
        gsize terminator = 0;
        // Any status other than normal, end of input included, exits with status 0, so closing
        // standard input stops the service.
        if (g_io_channel_read_line(channel, &line, nullptr, &terminator,
                                   nullptr) != G_IO_STATUS_NORMAL)
          std::exit(0);
        // terminator is the length of the line without its ending, so the command excludes the
        // newline.
        act(std::string(line, terminator));
        g_free(line);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      onCall, onGetProperty, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
      G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection *connection, const char *, gpointer data) {
        bus = connection;
        auto *node = static_cast<GDBusNodeInfo *>(data);
        // Both interfaces of the introspection data are registered at kPath with the same vtable,
        // so onCall serves Register and the shortcut methods alike.
        for (int i = 0; node->interfaces[i]; ++i)
          g_dbus_connection_register_object(connection, kPath,
                                            node->interfaces[i], &vtable,
                                            nullptr, nullptr, nullptr);
      },
      [](GDBusConnection *, const char *, gpointer) { print("ready"); },
      [](GDBusConnection *, const char *, gpointer) { std::exit(1); }, node,
      nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
