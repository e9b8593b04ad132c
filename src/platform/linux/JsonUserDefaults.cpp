#include "platform/linux/JsonUserDefaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linux_impl {

namespace {

std::optional<DefaultsValue> fromJson(const nlohmann::json &value) {
  if (value.is_boolean())
    return value.get<bool>();
  if (value.is_number())
    return value.get<double>();
  if (value.is_string())
    return value.get<std::string>();
  return std::nullopt;
}

nlohmann::json toJson(const DefaultsValue &value) {
  return std::visit([](const auto &v) { return nlohmann::json(v); }, value);
}

// The file's bytes, or nothing when `path` is no regular file, is too large
// or cannot be read. Never blocks on a pipe or a device.
std::optional<std::string> readSettingsFile(const std::string &path,
                                            std::size_t largest) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  std::optional<std::string> text;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= largest) {
    text.emplace();
    char buffer[16384];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 || text->size() + static_cast<std::size_t>(got) > largest) {
        text.reset();
        break;
      }
      if (got == 0)
        break;
      text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return text;
}

std::string asideName(const std::string &path, int n) {
  return path + ".unreadable" + (n == 1 ? "" : "-" + std::to_string(n));
}

// 0 when `from` was moved to `to`, EEXIST when `to` is taken, another errno
// when the move failed.
int moveUnlessTaken(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL)
    return errno;
  // A file system without RENAME_NOREPLACE: look first, then move.
  struct stat info;
  if (lstat(to.c_str(), &info) == 0)
    return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool earlier(const timespec &a, const timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Moves what is at `path` to the first free "<path>.unreadable",
// "<path>.unreadable-2", ... "<path>.unreadable-<limit>"; when every name is
// taken, the least recently modified copy makes room, so a program that
// keeps writing broken files cannot fill the folder or stop our writes.
bool keepAside(const std::string &path, int limit) {
  std::string oldest;
  timespec oldestTime{};
  for (int n = 1; n <= limit; ++n) {
    std::string aside = asideName(path, n);
    int error = moveUnlessTaken(path, aside);
    if (error == 0 || error == ENOENT) // ENOENT: gone already, nothing to keep
      return true;
    if (error != EEXIST)
      return false;
    struct stat info;
    if (lstat(aside.c_str(), &info) == 0 &&
        (oldest.empty() || earlier(info.st_mtim, oldestTime))) {
      oldest = aside;
      oldestTime = info.st_mtim;
    }
  }
  std::error_code removed;
  if (oldest.empty() || (std::filesystem::remove_all(oldest, removed), removed))
    return false;
  int error = moveUnlessTaken(path, oldest);
  return error == 0 || error == ENOENT;
}

} // namespace

JsonUserDefaults::JsonUserDefaults(std::string path) : path_(std::move(path)) {
  watch();
  reloadIfChanged();
}

JsonUserDefaults::~JsonUserDefaults() {
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

// Any event about the file (written, replaced, removed) marks it for a look
// at the next read. The folder is made first: a missing one would be
// polled for.
void JsonUserDefaults::watch() {
  std::error_code error;
  std::filesystem::create_directories(
      std::filesystem::path(path_).parent_path(), error);
  GFile *file = g_file_new_for_path(path_.c_str());
  monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (!monitor_)
    return;
  g_signal_connect(monitor_, "changed",
                   G_CALLBACK(+[](GFileMonitor *, GFile *, GFile *,
                                  GFileMonitorEvent, gpointer self) {
                     static_cast<JsonUserDefaults *>(self)->mayHaveChanged_ =
                         true;
                   }),
                   this);
}

std::string JsonUserDefaults::defaultPath(const std::string &bundleIdentifier,
                                          const std::string &homeDirectory) {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? std::string(config)
                                                : homeDirectory + "/.config";
  return base + "/" + bundleIdentifier + "/defaults.json";
}

std::optional<nlohmann::json>
JsonUserDefaults::parseSettings(const std::string &text) {
  // Deep nesting is refused while parsing, so a hostile file costs no more
  // than its own length.
  bool tooDeep = false;
  auto parsed = nlohmann::json::parse(
      text,
      [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
        tooDeep = tooDeep || depth > deepestNesting;
        return !tooDeep;
      },
      false);
  if (tooDeep || !parsed.is_object())
    return std::nullopt;
  return parsed;
}

void JsonUserDefaults::reloadIfChanged() {
  mayHaveChanged_ = !monitor_;
  struct stat info;
  FileStamp stamp;
  if (stat(path_.c_str(), &info) == 0)
    stamp = {info.st_ino, info.st_size, info.st_mtim};
  if (stamp == loaded_)
    return;
  loaded_ = stamp;
  stored_ = nlohmann::json::object();
  unreadable_ = false;
  if (stamp.size < 0)
    return;
  std::optional<nlohmann::json> parsed;
  if (auto text = readSettingsFile(path_, largestFile))
    parsed = parseSettings(*text);
  if (parsed)
    stored_ = std::move(*parsed);
  else
    unreadable_ = true;
}

void JsonUserDefaults::registerDefaults(
    const std::map<std::string, DefaultsValue> &defaults) {
  for (const auto &[key, value] : defaults)
    registered_[key] = value;
}

std::optional<DefaultsValue> JsonUserDefaults::value(const std::string &key) {
  if (mayHaveChanged_)
    reloadIfChanged();
  if (auto it = stored_.find(key); it != stored_.end())
    if (auto value = fromJson(*it))
      return value;
  if (auto it = registered_.find(key); it != registered_.end())
    return it->second;
  return std::nullopt;
}

bool JsonUserDefaults::set(const std::string &key, const DefaultsValue &value) {
  reloadIfChanged();
  nlohmann::json previous = stored_;
  stored_[key] = toJson(value);
  return writeOrRestore(std::move(previous));
}

bool JsonUserDefaults::remove(const std::string &key) {
  reloadIfChanged();
  nlohmann::json previous = stored_;
  if (stored_.erase(key) == 0)
    return true;
  return writeOrRestore(std::move(previous));
}

bool JsonUserDefaults::writeOrRestore(nlohmann::json previous) {
  if (write())
    return true;
  stored_ = std::move(previous);
  return false;
}

bool JsonUserDefaults::write() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target(path_);
  fs::create_directories(target.parent_path(), error);
  // Keep what could not be read for the user instead of replacing it; when
  // that fails, nothing is written.
  if (unreadable_ && !keepAside(path_, keptAside))
    return false;
  unreadable_ = false;
  std::string temp = path_ + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0)
    return false;
  std::string text =
      stored_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  bool ok = ::write(fd, text.data(), text.size()) ==
                static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  struct stat info;
  if (stat(path_.c_str(), &info) == 0)
    loaded_ = {info.st_ino, info.st_size, info.st_mtim};
  return true;
}

} // namespace platform::linux_impl
