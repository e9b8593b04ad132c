/*
 * Orders the startup-settings desktop entries of known desktops so that the entries of the running
 * desktops come first, keeping table order within each group. fileURL turns a path into a
 * percent-encoded file URL.
 */
#include "settings/StartupApplications.h"

#include "coding/PercentEncoding.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace {

// (desktop name as in XDG_CURRENT_DESKTOP, its settings' desktop entry)
const std::pair<const char *, const char *> kStartupSettings[] = {
    {"GNOME", "gnome-session-properties.desktop"},
    {"KDE", "kcm_autostart.desktop"},
    {"XFCE", "xfce-session-settings.desktop"},
    {"X-Cinnamon", "cinnamon-settings-startup.desktop"},
    {"MATE", "mate-session-properties.desktop"},
    {"LXQt", "lxqt-config-session.desktop"},
};

} // namespace

std::vector<std::string>
startupApplications(const std::string &currentDesktops) {
  std::vector<std::string> running;
  std::stringstream names(currentDesktops);
  // Splits on ':', so "GNOME:Unity" gives two names. An empty string gives none, which leaves
  // every entry in rest.
  for (std::string name; std::getline(names, name, ':');)
    running.push_back(name);

  std::vector<std::string> first, rest;
  for (const auto &[desktop, entry] : kStartupSettings) {
    bool current =
        std::find(running.begin(), running.end(), desktop) != running.end();
    (current ? first : rest).push_back(entry);
  }
  // For "KDE", the KDE entry leads and the rest follow in table order. Repeated names add no
  // duplicates, since the loop walks the table.
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

std::string fileURL(const std::string &path) {
  // "/" is left unencoded so the path separators stay intact.
  return "file://" + percentEncoded(path, "/");
}
