#include "platform/linux/GioWorkspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>

namespace platform::linux_impl {

namespace {

template <typename T> struct GObjectDeleter {
  void operator()(T *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

std::string uriForPath(const std::string &path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  char *uri = g_file_get_uri(file.get());
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

std::string folderOf(const std::string &path) {
  char *dir = g_path_get_dirname(path.c_str());
  std::string result = dir;
  g_free(dir);
  return result;
}

bool launchDefault(const std::string &uri, Log &log) {
  GError *error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return true;
  log.line("[ZarvoRazod] open " + uri + ": " +
           (error ? error->message : "no handler"));
  g_clear_error(&error);
  return false;
}

// What a failed ShowItems call falls back to.
struct RevealRequest {
  Log &log;
  std::string folderURI;
};

void onShowItems(GObject *source, GAsyncResult *result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest *>(data));
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  g_clear_error(&error);
  launchDefault(request->folderURI, request->log);
}

} // namespace

bool GioWorkspace::openURL(const std::string &url) {
  return launchDefault(url, log_);
}

bool GioWorkspace::openApplication(const std::string &application) {
  if (application.empty())
    return false;
  if (application.front() == '/') {
    if (access(application.c_str(), X_OK) != 0)
      return false;
    char *argv[] = {const_cast<char *>(application.c_str()), nullptr};
    GError *error = nullptr;
    // GLib reaps the child; it runs on after this process ends.
    bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT,
                                 nullptr, nullptr, nullptr, &error);
    if (!started)
      log_.line("[ZarvoRazod] open " + application + ": " + error->message);
    g_clear_error(&error);
    return started;
  }
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(application.c_str()));
  if (!info)
    return false;
  GError *error = nullptr;
  bool started =
      g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error);
  if (!started)
    log_.line("[ZarvoRazod] open " + application + ": " + error->message);
  g_clear_error(&error);
  return started;
}

void GioWorkspace::revealFiles(const std::vector<std::string> &paths) {
  if (paths.empty())
    return;
  std::string folderURI = uriForPath(folderOf(paths.front()));
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    launchDefault(folderURI, log_);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto &path : paths)
    g_variant_builder_add(&uris, "s", uriForPath(path).c_str());
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, onShowItems, new RevealRequest{log_, folderURI});
  g_object_unref(bus);
}

} // namespace platform::linux_impl
