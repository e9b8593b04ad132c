#include "platform/linux/XdgAutostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <glib/gstdio.h>
#include <memory>

namespace platform::linux_impl {

namespace {

constexpr const char *kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileDeleter {
  void operator()(GKeyFile *file) const { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// The Exec value's program after "%%" became "%" and the quoting was
// undone; empty when it cannot be parsed.
std::string programOf(const std::string &exec) {
  std::string unescaped;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '%' && i + 1 < exec.size()) {
      if (exec[++i] == '%')
        unescaped += '%';
      continue; // field codes stand for nothing here
    }
    unescaped += exec[i];
  }
  int argc = 0;
  char **argv = nullptr;
  if (!g_shell_parse_argv(unescaped.c_str(), &argc, &argv, nullptr))
    return {};
  std::string program = argv[0];
  g_strfreev(argv);
  return program;
}

bool boolean(GKeyFile *file, const char *key, bool fallback) {
  GError *error = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

std::string failure(const std::string &what, const std::string &path,
                    int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

} // namespace

XdgAutostart::XdgAutostart(std::string folder, std::string identifier,
                           std::string executable, std::string name)
    : folder_(std::move(folder)), identifier_(std::move(identifier)),
      executable_(std::move(executable)), name_(std::move(name)) {}

std::string XdgAutostart::defaultFolder(const std::string &homeDirectory) {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? std::string(config)
                                                : homeDirectory + "/.config";
  return base + "/autostart";
}

std::string XdgAutostart::execArgument(const std::string &path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    if (c == '%')
      quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

LoginItemStatus XdgAutostart::status() {
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entryPath().c_str(),
                                 G_KEY_FILE_NONE, nullptr))
    return LoginItemStatus::notRegistered;
  if (boolean(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) ||
      !boolean(file.get(), "X-GNOME-Autostart-enabled", true))
    return LoginItemStatus::notRegistered;
  char *exec = g_key_file_get_string(file.get(), kGroup,
                                     G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  std::string program = exec ? programOf(exec) : std::string();
  g_free(exec);
  return program == executable_ ? LoginItemStatus::enabled
                                : LoginItemStatus::notRegistered;
}

std::optional<std::string> XdgAutostart::registerItem() {
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0)
    return failure("create", folder_, errno);
  KeyFilePtr file(g_key_file_new());
  GKeyFile *f = file.get();
  g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE,
                        G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name_.c_str());
  g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        execArgument(executable_).c_str());
  g_key_file_set_boolean(f, kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, false);
  g_key_file_set_boolean(f, kGroup, "X-GNOME-Autostart-enabled", true);
  GError *error = nullptr;
  // Written to a temporary file and renamed over the entry.
  if (g_key_file_save_to_file(f, entryPath().c_str(), &error))
    return std::nullopt;
  std::string reason = error->message;
  g_error_free(error);
  return reason;
}

std::optional<std::string> XdgAutostart::unregisterItem() {
  std::string path = entryPath();
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT)
    return failure("remove", path, errno);
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::folder() {
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0)
    return std::nullopt;
  return folder_;
}

} // namespace platform::linux_impl
