#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One entry of the status item's menu.
struct MenuItem {
  enum class Kind { action, separator, submenu };

  static MenuItem separator() {
    MenuItem item;
    item.kind = Kind::separator;
    return item;
  }

  Kind kind = Kind::action;
  std::string title;
  // Shown when the pointer rests on the item.
  std::optional<std::string> toolTip;
  // A disabled item is shown greyed out and cannot be chosen.
  bool enabled = true;
  // Set for items that show a check mark slot: true shows the mark.
  std::optional<bool> checked;
  // A letter shown as the item's Control (Command) shortcut, or empty.
  std::string keyEquivalent;
  // Runs on the main thread when the user chooses the item.
  std::function<void()> action;
  // The items of a submenu.
  std::vector<MenuItem> items;
};

// The application's item in the desktop's status area (the tray): a short
// text and a menu. Main thread only.
class StatusItem {
public:
  virtual ~StatusItem() = default;
  virtual void setTitle(const std::string &title) = 0;
  // Shows `items` as the menu in place of the last one.
  virtual void setMenu(std::vector<MenuItem> items) = 0;
};

class StatusBar {
public:
  virtual ~StatusBar() = default;
  // The item stays in the status area for as long as it is held; nothing
  // when the desktop offers no status area at all.
  virtual std::shared_ptr<StatusItem> makeStatusItem() = 0;
};

} // namespace platform
