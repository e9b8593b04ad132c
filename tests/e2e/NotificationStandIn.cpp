// A notification service for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus it is started on and
// prints every Notify call as one JSON line ({"app", "summary", "body"}).
// It prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char *kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

std::string json(const char *text) {
  std::string out = "\"";
  for (const char *c = text; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (*c == '"' || *c == '\\') {
      out += '\\';
      out += *c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += *c;
    }
  }
  return out + "\"";
}

void onCall(GDBusConnection *, const char *, const char *, const char *,
            const char *method, GVariant *parameters,
            GDBusMethodInvocation *invocation, gpointer) {
  // Static, so ids keep rising across calls for the life of the process; the first Notify gets 1,
  // and replaces is read but never changes the id given.
  static guint32 lastId = 0;
  if (g_strcmp0(method, "Notify") == 0) {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    // "&s" borrows each string from parameters without copying, so the pointers stay valid only
    // while parameters does, which covers this call.
    g_variant_get_child(parameters, 0, "&s", &app);
    g_variant_get_child(parameters, 1, "u", &replaces);
    g_variant_get_child(parameters, 2, "&s", &icon);
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    std::printf("{\"app\":%s,\"summary\":%s,\"body\":%s}\n", json(app).c_str(),
                json(summary).c_str(), json(body).c_str());
    // Flushes so a test reading the pipe sees each line at once rather than when the buffer fills.
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", ++lastId));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char *capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", capabilities));
  } else {
    // The introspection data offers only three methods, so anything reaching this branch is
    // GetServerInformation, answered with four fixed strings.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
  }
}

} // namespace

int main() {
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static because GDBus keeps the vtable pointer for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  // The first callback registers the object once the bus connection exists, the second prints
  // ready once the name is owned, and the third exits with status 1 if the name is lost or cannot
  // be taken; node reaches all three as user data.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
      G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection *bus, const char *, gpointer data) {
        g_dbus_connection_register_object(
            bus, "/org/freedesktop/Notifications",
            static_cast<GDBusNodeInfo *>(data)->interfaces[0], &vtable, nullptr,
            nullptr, nullptr);
      },
      [](GDBusConnection *, const char *, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection *, const char *, gpointer) { std::exit(1); }, node,
      nullptr);
  // Never returns; the process serves calls until it is killed.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
