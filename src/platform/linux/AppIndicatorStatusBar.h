#pragma once

#include <optional>
#include <string>

#include "platform/StatusItem.h"
#include "platform/linux/GtkRuntime.h"

namespace platform::linux_impl {

// Status items as StatusNotifierItems (libayatana-appindicator): the title
// is the indicator's label, the menu is exported over D-Bus as a dbusmenu.
// Where no StatusNotifierWatcher runs, the library falls back to a tray
// icon in an XEmbed system tray, if there is one.
class AppIndicatorStatusBar : public StatusBar {
public:
  // `id` names the item to the desktop; `iconFolder` holds the item's icon
  // "quorin-status" (an SVG for hosts that draw it, a PNG for GTK's tray
  // icon).
  AppIndicatorStatusBar(GtkRuntime &gtk, std::string id,
                        std::optional<std::string> iconFolder)
      : gtk_(gtk), id_(std::move(id)), iconFolder_(std::move(iconFolder)) {}

  std::shared_ptr<StatusItem> makeStatusItem() override;

private:
  GtkRuntime &gtk_;
  std::string id_;
  std::optional<std::string> iconFolder_;
};

} // namespace platform::linux_impl
