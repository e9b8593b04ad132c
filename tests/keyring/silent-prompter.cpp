// Takes the system prompter's name on the session bus and answers nothing,
// as an unlock prompt the user leaves up: every call gnome-keyring makes to
// show or end a prompt waits. Prints "ready" once it owns the name.
#include <cstdio>
#include <gio/gio.h>

namespace {

GDBusMessage *dropCalls(GDBusConnection *, GDBusMessage *message,
                        gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) ==
                      G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

} // namespace

int main() {
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, dropCalls, nullptr, nullptr);
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  GVariant *reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", kDoNotQueue),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result != kPrimaryOwner)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
