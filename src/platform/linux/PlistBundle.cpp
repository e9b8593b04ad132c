/*
 * Reads property lists through libplist into maps of their string values, and finds the
 * application bundle by walking up from /proc/self/exe. `PlistBundle` reports its paths and
 * writability, and rereads Info.plist for each key it is asked for.
 */
#include "platform/linux/PlistBundle.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <plist/plist.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::linux_impl {

std::optional<std::map<std::string, std::string>>
readPropertyList(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  // libplist tells XML from binary by itself; a parse failure leaves `root` null.
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root)
    return std::nullopt;
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char *key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(root, it, &key, &item);
    if (!key)
      break;
    // Numbers, booleans, arrays and nested dictionaries are skipped; only strings are kept.
    if (plist_get_node_type(item) == PLIST_STRING) {
      char *text = nullptr;
      plist_get_string_val(item, &text);
      if (text)
        values[key] = text;
      free(text);
    }
    free(key);
  }
  free(it);
  plist_free(root);
  return values;
}

std::map<std::string, std::string> readInfoPlist(const std::string &path) {
  return readPropertyList(path).value_or(std::map<std::string, std::string>{});
}

std::optional<PlistBundle> PlistBundle::locate() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return std::nullopt;
  // For /opt/X.app/Contents/MacOS/x, the loop checks MacOS, then Contents, then X.app, which
  // matches; the filesystem root itself is never checked.
  for (fs::path dir = executable.parent_path(); dir != dir.root_path();
       dir = dir.parent_path()) {
    fs::path plist = dir / "Contents" / "Info.plist";
    if (dir.extension() == ".app" && fs::is_regular_file(plist, error))
      return PlistBundle(dir.string());
  }
  return std::nullopt;
}

std::optional<std::string> PlistBundle::resourcePath() {
  std::string resources = path_ + "/Contents/Resources";
  std::error_code error;
  if (fs::is_directory(resources, error))
    return resources;
  return std::nullopt;
}

bool PlistBundle::isReplaceable() {
  std::string holder = fs::path(path_).parent_path().string();
  // access() asks with the real user's rights, which are the ones an update
  // would run with.
  return access(path_.c_str(), W_OK) == 0 && access(holder.c_str(), W_OK) == 0;
}

std::optional<std::string> PlistBundle::infoString(const std::string &key) {
  // A missing or unreadable Info.plist reads as empty, so every key then yields nothing.
  auto info = readInfoPlist(path_ + "/Contents/Info.plist");
  if (auto it = info.find(key); it != info.end())
    return it->second;
  return std::nullopt;
}

} // namespace platform::linux_impl
