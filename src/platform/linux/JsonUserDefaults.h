#pragma once

#include <cstddef>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sys/types.h>

typedef struct _GFileMonitor GFileMonitor;

#include "platform/UserDefaults.h"

namespace platform::linux_impl {

// The settings as one JSON object in `path`, written atomically (temporary
// file + rename) and read again whenever another program replaced it: the
// file is watched, so a read costs no system call until it changes (the
// change is seen once the main loop has run); a write looks at the file
// first in any case.
// Whatever is there and cannot be read as settings (not a JSON object, nested
// too deeply, too large, not a regular file) counts as no settings, and is
// kept aside before the first write under a name of its own, never
// overwritten; only the newest `keptAside` such copies are kept.
class JsonUserDefaults : public UserDefaults {
public:
  // The application's own values are flat; no settings file comes near
  // these.
  static constexpr int deepestNesting = 32;
  static constexpr std::size_t largestFile = 1 << 20;
  static constexpr int keptAside = 10;

  explicit JsonUserDefaults(std::string path);
  ~JsonUserDefaults() override;
  JsonUserDefaults(const JsonUserDefaults &) = delete;
  JsonUserDefaults &operator=(const JsonUserDefaults &) = delete;

  // $XDG_CONFIG_HOME (or ~/.config) / <bundle identifier> / defaults.json
  static std::string defaultPath(const std::string &bundleIdentifier,
                                 const std::string &homeDirectory);
  // The settings object in `text`, or nothing when it is not one.
  static std::optional<nlohmann::json> parseSettings(const std::string &text);

  void registerDefaults(
      const std::map<std::string, DefaultsValue> &defaults) override;
  std::optional<DefaultsValue> value(const std::string &key) override;
  bool set(const std::string &key, const DefaultsValue &value) override;
  bool remove(const std::string &key) override;

private:
  void watch();
  void reloadIfChanged();
  // Writes `stored_`; when that fails, `stored_` goes back to `previous`.
  bool writeOrRestore(nlohmann::json previous);
  bool write();

  struct FileStamp {
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileStamp &o) const {
      return inode == o.inode && size == o.size &&
             modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec;
    }
  };

  std::string path_;
  nlohmann::json stored_ = nlohmann::json::object();
  std::map<std::string, DefaultsValue> registered_;
  FileStamp loaded_;
  bool unreadable_ = false; // the file on disk could not be parsed
  GFileMonitor *monitor_ = nullptr;
  bool mayHaveChanged_ = true; // set by the watch
};

} // namespace platform::linux_impl
