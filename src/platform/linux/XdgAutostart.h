#pragma once

#include "platform/LoginItem.h"

namespace platform::linux_impl {

// Launch at login as an XDG autostart entry, <folder>/<identifier>.desktop,
// whose Exec starts `executable`. It counts as enabled while it exists,
// starts this executable and has not been switched off (Hidden=true, or a
// desktop's own "enabled" key set to false).
class XdgAutostart : public LoginItem {
public:
  XdgAutostart(std::string folder, std::string identifier,
               std::string executable, std::string name);

  // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
  static std::string defaultFolder(const std::string &homeDirectory);
  // `path` as one Exec argument: quoted, escaped and with "%" doubled, as
  // the Desktop Entry rules ask (before the key file's own escaping).
  static std::string execArgument(const std::string &path);

  LoginItemStatus status() override;
  std::optional<std::string> registerItem() override;
  std::optional<std::string> unregisterItem() override;
  std::optional<std::string> folder() override;

  std::string entryPath() const {
    return folder_ + "/" + identifier_ + ".desktop";
  }

private:
  std::string folder_;
  std::string identifier_;
  std::string executable_;
  std::string name_;
};

} // namespace platform::linux_impl
