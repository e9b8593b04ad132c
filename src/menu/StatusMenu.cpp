#include "menu/StatusMenu.h"

#include <algorithm>

#include "coding/PerceivedText.h"

namespace {

constexpr std::size_t kMaxTitleCharacters = 48;
constexpr std::size_t kSubmenuFrom = 13;

bool isCall(const std::string &phase) {
  return phase == "live" || phase == "connecting";
}

// " (Alt+Space)" for a key in effect; nothing without one.
std::string keyText(const std::function<std::string()> &label,
                    const char *fallback) {
  std::string text = label ? label() : fallback;
  return text.empty() ? "" : " (" + text + ")";
}

// Whether two menus look the same: the same items, titles, tips, states
// and keys, in the same places.
bool sameLook(const std::vector<platform::MenuItem> &a,
              const std::vector<platform::MenuItem> &b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const platform::MenuItem &x, const platform::MenuItem &y) {
        return x.kind == y.kind && x.title == y.title &&
               x.toolTip == y.toolTip && x.enabled == y.enabled &&
               x.checked == y.checked && x.keyEquivalent == y.keyEquivalent &&
               sameLook(x.items, y.items);
      });
}

} // namespace

StatusMenu::StatusMenu(Services services, const PageState &page,
                       StatusMenuActions actions,
                       std::string desktopApplication)
    : services_(services), page_(page), actions_(std::move(actions)),
      desktopApplication_(std::move(desktopApplication)),
      self_(std::make_shared<StatusMenu *>(this)) {}

void StatusMenu::makeStatusItem() {
  if (!statusItem_)
    statusItem_ = services_.statusBar.makeStatusItem();
}

std::string StatusMenu::statusTitle() const {
  // U+1F399 U+FE0F (studio microphone) or U+2726 (four-pointed star).
  std::string prefix =
      isCall(page_.currentCallPhase) ? "\U0001F399\uFE0F " : "\u2726 ";
  return prefix + page_.currentBotName;
}

// The page reports itself on every open and close of the panel, most often
// with nothing the item shows changed; the desktop's menu host is only
// handed a title or menu that differs from the one it has.
void StatusMenu::updateStatusItemAppearance() {
  if (!statusItem_)
    return;
  std::string title = statusTitle();
  if (title == shownTitle_)
    return;
  shownTitle_ = title;
  statusItem_->setTitle(title);
}

void StatusMenu::rebuildStatusMenu() {
  if (!statusItem_)
    return;
  std::vector<platform::MenuItem> items = menuItems();
  // Actions depend on nothing else than the roster's ids: a menu that
  // looks the same over the same roster also acts the same.
  if (shownMenu_ && shownRoster_ == page_.rosterBots &&
      sameLook(*shownMenu_, items))
    return;
  shownMenu_ = items;
  shownRoster_ = page_.rosterBots;
  statusItem_->setMenu(std::move(items));
}

std::vector<platform::MenuItem> StatusMenu::menuItems() {
  using platform::MenuItem;
  std::weak_ptr<StatusMenu *> weak = self_;
  // Every action reaches this menu through `weak`.
  auto run = [weak](void (*step)(StatusMenu &)) {
    return [weak, step] {
      if (auto self = weak.lock())
        step(**self);
    };
  };

  std::string name = applicationName();
  const std::string &bot = page_.currentBotName;
  std::vector<MenuItem> items;

  // The shortcuts in these two titles are text only; the keys work as the
  // application's hot keys.
  MenuItem toggle;
  toggle.title =
      "Toggle " + name + keyText(actions_.toggleShortcutLabel, "Alt+Space");
  toggle.action = run([](StatusMenu &menu) {
    if (menu.actions_.toggleRazodExpand)
      menu.actions_.toggleRazodExpand();
  });
  items.push_back(std::move(toggle));

  MenuItem voice;
  voice.title = page_.currentCallPhase == "idle"
                    ? "Start Voice Call with " + bot +
                          keyText(actions_.voiceShortcutLabel, "Ctrl+Shift+G")
                    : "End Voice Call (" + bot + ")";
  voice.action = run([](StatusMenu &menu) {
    if (menu.actions_.toggleVoiceCall)
      menu.actions_.toggleVoiceCall();
  });
  items.push_back(std::move(voice));
  items.push_back(MenuItem::separator());

  if (const auto count = page_.rosterBots.size(); count > 0) {
    std::vector<MenuItem> bots;
    for (const auto &entry : page_.rosterBots) {
      auto id = entry.find("id");
      auto botName = entry.find("name");
      if (id != entry.end() && botName != entry.end())
        bots.push_back(
            botItem(id->second, botName->second, page_.selectedBotId));
    }
    if (count < kSubmenuFrom) {
      MenuItem header;
      header.title = "Bots";
      header.enabled = false;
      items.push_back(std::move(header));
      for (auto &item : bots)
        items.push_back(std::move(item));
    } else {
      MenuItem submenu;
      submenu.kind = MenuItem::Kind::submenu;
      submenu.title = "Bots (" + std::to_string(count) + ")";
      submenu.items = std::move(bots);
      items.push_back(std::move(submenu));
    }
    items.push_back(MenuItem::separator());
  }

  MenuItem desktop;
  desktop.title = "Open Desktop Zarvo.app";
  desktop.keyEquivalent = "o";
  desktop.action = run([](StatusMenu &menu) { menu.openDesktopApp(); });
  items.push_back(std::move(desktop));
  items.push_back(MenuItem::separator());

  MenuItem quit;
  quit.title = "Quit " + name;
  quit.keyEquivalent = "q";
  quit.action = run([](StatusMenu &menu) { menu.quitApp(); });
  items.push_back(std::move(quit));
  return items;
}

platform::MenuItem StatusMenu::botItem(const std::string &id,
                                       const std::string &name,
                                       const std::string &selectedBotId) {
  platform::MenuItem item;
  if (firstPerceivedCharacters(name, kMaxTitleCharacters).size() ==
      name.size()) {
    item.title = name;
  } else {
    item.title =
        firstPerceivedCharacters(name, kMaxTitleCharacters - 1) + "\u2026";
    item.toolTip = name;
  }
  item.checked = id == selectedBotId;
  std::weak_ptr<StatusMenu *> weak = self_;
  item.action = [weak, id] {
    auto self = weak.lock();
    if (self && (*self)->actions_.selectBotFromMenu)
      (*self)->actions_.selectBotFromMenu(id);
  };
  return item;
}

std::string StatusMenu::applicationName() {
  return services_.bundle.infoString("CFBundleDisplayName").value_or("Quorin");
}

void StatusMenu::openDesktopApp() {
  // Whether it started is not examined: nothing visible happens when the
  // desktop application is not installed.
  if (!desktopApplication_.empty())
    services_.workspace.openApplication(desktopApplication_);
}

void StatusMenu::quitApp() { services_.application.terminate(); }
