/*
 * Lets another copy run by the same user trigger actions in this one over the session bus. start
 * claims the application id as a bus name without queueing, onBusAcquired then registers the
 * Activate and ActivateAction methods at the id's object path, and onMethodCall answers each call
 * only after the bus has named the sender's user. send is the caller's side: one synchronous
 * ActivateAction from the starting copy, sorted into delivered, no copy running, or failed.
 */
#include "platform/linux/SessionBusActions.h"

#include <gio/gio.h>
#include <unistd.h>

namespace platform::linux_impl {

namespace {

constexpr const char *kInterface = "org.freedesktop.Application";
constexpr const char *kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'>"
    "<arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// Long enough for a copy busy starting up; the caller exits either way.
constexpr int kCallTimeoutMs = 2000;

// Any other name sent through ActivateAction is answered with InvalidArgs and never reaches the
// handler.
bool isKnownAction(const std::string &action) {
  return action == "toggle" || action == "voice-call";
}

// A call waiting for the bus to name its sender's user.
struct PendingCall {
  SessionBusActions *owner;
  std::function<void(const std::string &)> *handler;
  GDBusMethodInvocation *invocation;
  std::string action; // empty for Activate
};

} // namespace

// Unregisters only when registration succeeded, so a failed registerObject (id 0) is skipped; the
// name is released only if start asked for it.
SessionBusActions::~SessionBusActions() {
  if (registrationId_ && bus_)
    g_dbus_connection_unregister_object(bus_, registrationId_);
  if (ownerId_)
    g_bus_unown_name(ownerId_);
}

// Object path elements allow only letters, digits and underscores: "org.example.my-app" becomes
// "/org/example/my_app".
std::string SessionBusActions::objectPath(const std::string &applicationId) {
  std::string path = "/" + applicationId;
  for (char &c : path)
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  return path;
}

void SessionBusActions::start(
    std::function<void(const std::string &)> handler) {
  handler_ = std::move(handler);
  // An id that is not a valid bus name leaves the bus untouched: the handler is kept, but no call
  // can arrive.
  if (!g_dbus_is_name(applicationId_.c_str()))
    return;
  // A second copy does not queue for the name: it meets the port that the
  // first one holds and says so.
  ownerId_ = g_bus_own_name(G_BUS_TYPE_SESSION, applicationId_.c_str(),
                            G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                            &SessionBusActions::onBusAcquired, nullptr, nullptr,
                            this, nullptr);
}

void SessionBusActions::onBusAcquired(GDBusConnection *bus, const char *,
                                      void *data) {
  auto *self = static_cast<SessionBusActions *>(data);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static, because GDBus keeps using the vtable for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable = {
      &SessionBusActions::onMethodCall, nullptr, nullptr, {}};
  GError *error = nullptr;
  self->bus_ = bus;
  self->registrationId_ = g_dbus_connection_register_object(
      bus, objectPath(self->applicationId_).c_str(), node->interfaces[0],
      &vtable, self, nullptr, &error);
  // On failure bus_ is set but registrationId_ stays 0, so the destructor skips unregistering.
  if (!self->registrationId_) {
    self->log_.line(std::string("[ZarvoRazod] session bus actions: ") +
                    error->message);
    g_error_free(error);
  }
  g_dbus_node_info_unref(node);
}

void SessionBusActions::onMethodCall(GDBusConnection *bus, const char *sender,
                                     const char *, const char *,
                                     const char *method, GVariant *parameters,
                                     GDBusMethodInvocation *invocation,
                                     void *data) {
  auto *self = static_cast<SessionBusActions *>(data);
  // The invocation waits in this heap record across the asynchronous user lookup; the callback
  // answers it and deletes the record.
  auto *call = new PendingCall{self, &self->handler_, invocation, {}};
  if (g_strcmp0(method, "ActivateAction") == 0) {
    const char *action = nullptr;
    // "&s" borrows the string from parameters, so it is copied into call->action before the
    // callback runs.
    g_variant_get_child(parameters, 0, "&s", &action);
    call->action = action;
  }
  // The bus says which user runs the sender; only this process's own user
  // may act on it.
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetConnectionUnixUser",
      g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject *source, GAsyncResult *result, gpointer data) {
        auto *call = static_cast<PendingCall *>(data);
        GVariant *reply = g_dbus_connection_call_finish(
            G_DBUS_CONNECTION(source), result, nullptr);
        guint32 uid = 0;
        bool sameUser = false;
        // A failed lookup gives no reply, leaves sameUser false and is refused like a foreign
        // user.
        if (reply) {
          g_variant_get(reply, "(u)", &uid);
          sameUser = uid == getuid();
          g_variant_unref(reply);
        }
        if (!sameUser) {
          g_dbus_method_invocation_return_dbus_error(
              call->invocation, "org.freedesktop.DBus.Error.AccessDenied",
              "Only the user running Quorin may send it actions");
        } else if (!call->action.empty() && !isKnownAction(call->action)) {
          g_dbus_method_invocation_return_dbus_error(
              call->invocation, "org.freedesktop.DBus.Error.InvalidArgs",
              ("No action named " + call->action).c_str());
        } else {
          // The caller gets its reply before the handler runs, so a slow handler does not hold up
          // the waiting copy.
          g_dbus_method_invocation_return_value(call->invocation, nullptr);
          // Activation alone has nothing to show: the pouch is always there.
          if (!call->action.empty() && *call->handler)
            (*call->handler)(call->action);
        }
        delete call;
      },
      call);
}

// Needs no running instance: it opens its own session bus connection and releases it before
// returning.
SessionBusActions::Delivery
SessionBusActions::send(const std::string &applicationId,
                        const std::string &action, std::string &error) {
  GError *failure = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    g_error_free(failure);
    return Delivery::noCopy;
  }
  GVariantBuilder parameter, platformData;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  // NO_AUTO_START keeps the bus from launching a copy to receive the action; the parameter and
  // platform data go out as empty arrays.
  GVariant *reply = g_dbus_connection_call_sync(
      bus, applicationId.c_str(), objectPath(applicationId).c_str(), kInterface,
      "ActivateAction",
      g_variant_new("(sava{sv})", action.c_str(), &parameter, &platformData),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      &failure);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return Delivery::delivered;
  }
  Delivery delivery = Delivery::failed;
  // Both errors mean no process holds the name, so the caller can go on as the first copy; any
  // other failure leaves its message in error.
  if (g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    delivery = Delivery::noCopy;
  else
    error = failure->message;
  g_error_free(failure);
  return delivery;
}

} // namespace platform::linux_impl
