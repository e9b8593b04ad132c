#include "platform/linux/JsonUserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

} // namespace

JsonUserDefaults::JsonUserDefaults(std::string path) : path_(std::move(path)) {
  reloadIfChanged();
}

std::string JsonUserDefaults::defaultPath(const std::string &bundleIdentifier,
                                          const std::string &homeDirectory) {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? std::string(config)
                                                : homeDirectory + "/.config";
  return base + "/" + bundleIdentifier + "/defaults.json";
}

void JsonUserDefaults::reloadIfChanged() {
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
  std::ifstream in(path_, std::ios::binary);
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  if (parsed.is_object())
    stored_ = std::move(parsed);
  else
    unreadable_ = true;
}

void JsonUserDefaults::registerDefaults(
    const std::map<std::string, DefaultsValue> &defaults) {
  for (const auto &[key, value] : defaults)
    registered_[key] = value;
}

std::optional<DefaultsValue> JsonUserDefaults::value(const std::string &key) {
  reloadIfChanged();
  if (auto it = stored_.find(key); it != stored_.end())
    if (auto value = fromJson(*it))
      return value;
  if (auto it = registered_.find(key); it != registered_.end())
    return it->second;
  return std::nullopt;
}

void JsonUserDefaults::set(const std::string &key, const DefaultsValue &value) {
  reloadIfChanged();
  stored_[key] = toJson(value);
  write();
}

void JsonUserDefaults::remove(const std::string &key) {
  reloadIfChanged();
  if (stored_.erase(key) > 0)
    write();
}

bool JsonUserDefaults::write() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target(path_);
  fs::create_directories(target.parent_path(), error);
  if (unreadable_) {
    // Keep what could not be read for the user instead of replacing it.
    fs::rename(target, target.string() + ".unreadable", error);
    unreadable_ = false;
  }
  std::string temp = path_ + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0)
    return false;
  std::string text = stored_.dump(2) + "\n";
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
