// A stand-in desktop notification service for the end-to-end tests: it owns
// org.freedesktop.Notifications on the session bus it is started on, says
// "ready" once it does, and prints the application name and summary of each
// Notify call on a line of its own.
#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>

namespace {

constexpr const char *kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

void call(GDBusConnection *, const char *, const char *, const char *,
          const char *method, GVariant *parameters,
          GDBusMethodInvocation *invocation, gpointer) {
  // Ids count up from 1 across calls for the life of the process.
  static unsigned next = 0;
  if (g_strcmp0(method, "Notify") == 0) {
    const char *application = nullptr, *summary = nullptr;
    // Only the application name and summary, children 0 and 3, are read; "&s" borrows them from
    // parameters for the length of this call.
    g_variant_get_child(parameters, 0, "&s", &application);
    g_variant_get_child(parameters, 3, "&s", &summary);
    // The strings are printed unescaped, so a summary holding a newline spans two lines.
    std::printf("Notify %s: %s\n", application, summary);
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", ++next));
  } else {
    // GetCapabilities, the only other method declared, gets an empty list: the array holds just
    // its terminating null.
    const char *none[] = {nullptr};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", const_cast<char **>(none)));
  }
}

} // namespace

int main() {
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // Static because GDBus keeps the vtable pointer while the object stays registered.
  static const GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
      G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection *bus, const char *, gpointer data) {
        g_dbus_connection_register_object(
            bus, "/org/freedesktop/Notifications",
            static_cast<GDBusNodeInfo *>(data)->interfaces[0], &vtable,
            nullptr, nullptr, nullptr);
      },
      +[](GDBusConnection *, const char *, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection *, const char *, gpointer) { std::exit(1); }, node,
      nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
