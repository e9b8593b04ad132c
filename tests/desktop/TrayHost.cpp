/*
 * Stands in for a desktop's tray by acting as the StatusNotifierWatcher on a private session-bus
 * connection. start() exports the watcher object, whose calls go to WatcherCalls. It then claims
 * the watcher name and runs the main loop until the name is granted. A RegisterStatusNotifierItem
 * call from an item fills itemService_ and itemPath_, which waitForItem() polls. After that,
 * itemProperty(), layout() and click() reach the item through call(), which runs the default main
 * context until the reply arrives, and layout() turns the dbusmenu tree into MenuNode values
 * recursively.
 */
#include "TrayHost.h"

#include <gio/gio.h>

#include "MainLoop.h"

namespace {

// Introspection data for the single interface exported; start() uses only interfaces[0] of the
// parsed node.
constexpr const char *kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Strings and object paths come back raw, and any other value is printed without type annotations,
// so boolean false gives "false" and int32 1 gives "1".
std::string text(GVariant *value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value, nullptr);
  gchar *printed = g_variant_print(value, FALSE);
  std::string result = printed;
  g_free(printed);
  return result;
}

// One (ia{sv}av) layout entry.
MenuNode parseNode(GVariant *node) {
  MenuNode result;
  GVariant *properties = nullptr, *children = nullptr;
  // The @ formats hand out new references to the two containers, released at the end, while &s
  // below only borrows each name.
  g_variant_get(node, "(i@a{sv}@av)", &result.id, &properties, &children);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const char *name;
  GVariant *value;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    result.properties[name] = text(value);
    g_variant_unref(value);
  }
  g_variant_iter_init(&iter, children);
  while (GVariant *child = g_variant_iter_next_value(&iter)) {
    // Each entry of the av array is a variant wrapping another (ia{sv}av) tuple, so it is
    // unwrapped before recursing; the recursion goes as deep as the menu.
    GVariant *inner = g_variant_get_variant(child);
    result.children.push_back(parseNode(inner));
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return result;
}

} // namespace

// A friend of TrayHost, so the D-Bus callbacks can reach its private fields; `data` is the
// TrayHost given to the registration in start().
struct WatcherCalls {
  static void method(GDBusConnection *connection, const gchar *sender,
                     const gchar *, const gchar *, const gchar *method,
                     GVariant *parameters, GDBusMethodInvocation *invocation,
                     gpointer data) {
    auto *self = static_cast<TrayHost *>(data);
    if (g_str_equal(method, "RegisterStatusNotifierItem")) {
      const char *service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // Either an object path on the caller's connection or a bus name.
      bool isPath = service[0] == '/';
      // A path argument is paired with the caller's unique name, so "/Item" sent from ":1.7"
      // records ":1.7" and "/Item". A bus name gets the default path instead. A later registration
      // replaces the earlier one.
      self->itemService_ = isPath ? sender : service;
      self->itemPath_ = isPath ? service : "/StatusNotifierItem";
      std::string full = self->itemService_ + self->itemPath_;
      g_dbus_connection_emit_signal(
          connection, nullptr, "/StatusNotifierWatcher",
          "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
          g_variant_new("(s)", full.c_str()), nullptr);
    }
    // Every method, including RegisterStatusNotifierHost, gets an empty reply, so no caller waits
    // for its time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant *property(GDBusConnection *, const gchar *, const gchar *,
                            const gchar *, const gchar *name, GError **,
                            gpointer data) {
    auto *self = static_cast<TrayHost *>(data);
    if (g_str_equal(name, "IsStatusNotifierHostRegistered"))
      return g_variant_new_boolean(TRUE);
    if (g_str_equal(name, "ProtocolVersion"))
      return g_variant_new_int32(0);
    // Any other property name falls through to RegisteredStatusNotifierItems: an empty list before
    // registration, otherwise the one recorded item.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (!self->itemService_.empty())
      g_variant_builder_add(&items, "s",
                            (self->itemService_ + self->itemPath_).c_str());
    return g_variant_builder_end(&items);
  }
};

std::string MenuNode::property(const std::string &name,
                               const std::string &fallback) const {
  auto found = properties.find(name);
  return found == properties.end() ? fallback : found->second;
}

const MenuNode *MenuNode::find(const std::string &label) const {
  // The search is depth-first, checking the node before its children. A node with no label
  // compares as "", so find("") matches the first unlabelled node.
  if (property("label") == label)
    return this;
  for (const auto &child : children)
    if (const MenuNode *found = child.find(label))
      return found;
  return nullptr;
}

// The name and the object are released before the connection is dropped. The flush sends any
// queued signals first.
TrayHost::~TrayHost() {
  if (owner_)
    g_bus_unown_name(owner_);
  if (registration_)
    g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_) {
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

bool TrayHost::start(std::string &error) {
  const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  GError *failure = nullptr;
  // A connection of its own, so that the item, if it lives in this
  // process, talks to the watcher over the bus as it would anywhere.
  connection_ = address
                    ? g_dbus_connection_new_for_address_sync(
                          address,
                          GDBusConnectionFlags(
                              G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, &failure)
                    : nullptr;
  // An unset DBUS_SESSION_BUS_ADDRESS reports "no session bus"; a failed connect reports the
  // GError's message.
  if (!connection_) {
    error = failure ? failure->message : "no session bus";
    g_clear_error(&failure);
    return false;
  }
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // Static because the registration keeps using the table after start() returns.
  static const GDBusInterfaceVTable vtable = {
      &WatcherCalls::method, &WatcherCalls::property, nullptr, {}};
  // `this` is the callbacks' user data, so the object must stay alive until the destructor
  // unregisters it.
  registration_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
      nullptr, nullptr);
  g_dbus_node_info_unref(info);
  owner_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, gpointer data) {
        static_cast<TrayHost *>(data)->ownsName_ = true;
      },
      nullptr, this, nullptr);
  // The name-acquired callback is the only place that sets ownsName_; on failure the connection
  // stays open and the destructor closes it.
  if (!spinMainLoopUntil([this] { return ownsName_; })) {
    error = "the watcher name was not granted";
    return false;
  }
  return true;
}

bool TrayHost::waitForItem(double seconds) {
  return spinMainLoopUntil([this] { return !itemService_.empty(); }, seconds);
}

// The call is asynchronous and waited on by running the main loop, so an item served by this same
// process can answer. The reply belongs to the caller, and any error gives nullptr with its
// message dropped.
GVariant *TrayHost::call(const std::string &destination,
                         const std::string &path, const char *interface,
                         const char *method, GVariant *parameters) {
  struct Outcome {
    GVariant *reply = nullptr;
    bool done = false;
  } outcome;
  g_dbus_connection_call(
      connection_, destination.c_str(), path.c_str(), interface, method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject *source, GAsyncResult *result, gpointer data) {
        auto *outcome = static_cast<Outcome *>(data);
        outcome->reply = g_dbus_connection_call_finish(
            G_DBUS_CONNECTION(source), result, nullptr);
        outcome->done = true;
      },
      &outcome);
  // The call's own time-out ends it first.
  spinMainLoopUntil([&] { return outcome.done; }, 30);
  return outcome.reply;
}

std::optional<std::string> TrayHost::itemProperty(const std::string &name) {
  GVariant *reply =
      call(itemService_, itemPath_, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
  if (!reply)
    return std::nullopt;
  GVariant *value = nullptr;
  // Properties.Get replies with a one-element tuple holding a variant.
  g_variant_get(reply, "(v)", &value);
  std::string result = text(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return result;
}

std::optional<MenuNode> TrayHost::layout() {
  // The Menu property is an object path, which text() returns unchanged.
  auto menuPath = itemProperty("Menu");
  if (!menuPath)
    return std::nullopt;
  GVariant *reply =
      call(itemService_, *menuPath, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply)
    return std::nullopt;
  // GetLayout replies with a (u(ia{sv}av)) tuple, so child 1 is the root node and child 0 is the
  // revision.
  GVariant *root = g_variant_get_child_value(reply, 1);
  MenuNode node = parseNode(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  return node;
}

bool TrayHost::click(int id) {
  auto menuPath = itemProperty("Menu");
  if (!menuPath)
    return false;
  GVariant *reply =
      call(itemService_, *menuPath, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply)
    g_variant_unref(reply);
  // This is true only when the item answered the Event call within the time-out.
  return reply != nullptr;
}
