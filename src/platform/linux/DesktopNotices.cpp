#include "platform/linux/DesktopNotices.h"

#include <gio/gio.h>

namespace platform::linux_impl {

namespace {

struct Notification {
  Log &log;
  std::string summary;
  std::string body;
  GDBusConnection *bus = nullptr;
  ~Notification() {
    if (bus)
      g_object_unref(bus);
  }
};

void failed(Notification *notification, GError *error) {
  notification->log.line(std::string("[ZarvoRazod] desktop notification: ") +
                         (error ? error->message : "unknown error"));
  g_clear_error(&error);
  delete notification;
}

// GLib holds the shared session-bus connection only weakly: the
// notification keeps it until the service has answered, or the message
// could be dropped unsent with the connection. Without a session bus or a
// notification service, the line on standard error is all there is.
void sendNotification(Notification *notification) {
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject *, GAsyncResult *result, gpointer data) {
        auto *notification = static_cast<Notification *>(data);
        GError *error = nullptr;
        notification->bus = g_bus_get_finish(result, &error);
        if (!notification->bus) {
          failed(notification, error);
          return;
        }
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_dbus_connection_call(
            notification->bus, "org.freedesktop.Notifications",
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify",
            g_variant_new("(susssasa{sv}i)", "Quorin", 0u, "",
                          notification->summary.c_str(),
                          notification->body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
            nullptr,
            +[](GObject *bus, GAsyncResult *result, gpointer data) {
              auto *notification = static_cast<Notification *>(data);
              GError *error = nullptr;
              GVariant *reply = g_dbus_connection_call_finish(
                  G_DBUS_CONNECTION(bus), result, &error);
              if (!reply) {
                failed(notification, error);
                return;
              }
              g_variant_unref(reply);
              delete notification;
            },
            notification);
      },
      notification);
}

} // namespace

void DesktopNotices::waylandSession() {
  waylandSession_ = true;
  showWaylandNotice();
}

void DesktopNotices::shortcutsHeld(bool byDesktop) {
  shortcutsByDesktop_ = byDesktop;
  showWaylandNotice();
}

void DesktopNotices::showWaylandNotice() {
  if (!waylandSession_ || !shortcutsByDesktop_)
    return;
  if (*shortcutsByDesktop_) {
    show("wayland", "Quorin runs through XWayland",
         "This is a Wayland session. Quorin sees the pointer only while an "
         "X11 window has it: over native Wayland windows the pouch does not "
         "react. Its shortcuts work in every application: the desktop keeps "
         "them, and its own shortcut settings change them.");
    return;
  }
  show("wayland", "Quorin runs through XWayland",
       "This is a Wayland session. Quorin sees the pointer and its shortcuts "
       "only while an X11 window has them: over native Wayland windows the "
       "pouch does not react and its keys do not open it. To open it from "
       "any application, add a shortcut in the desktop's keyboard settings "
       "that runs: " +
           toggleCommand_);
}

void DesktopNotices::noXInput2() {
  show("xinput2", "Quorin cannot follow the pointer",
       "The X server has no XInput 2: the pouch reacts only while the pointer "
       "is over it, and a click in another window does not close the panel.");
}

void DesktopNotices::show(const std::string &key, const std::string &summary,
                          const std::string &body) {
  if (shown_.insert(key).second)
    notify(summary, body);
}

void DesktopNotices::notify(const std::string &summary,
                            const std::string &body) {
  log_.line("[ZarvoRazod] " + summary + ". " + body);
  sendNotification(new Notification{log_, summary, body});
}

} // namespace platform::linux_impl
