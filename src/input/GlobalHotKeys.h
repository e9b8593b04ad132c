#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/HotKeys.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

// What the hot keys do. Each runs on the main thread, after the press that
// triggered it has been fully handled.
struct HotKeyActions {
  std::function<void()> toggleRazodExpand;
  std::function<void()> toggleVoiceCall;
  std::function<void()> cyclePrevBot;
  std::function<void()> cycleNextBot;
  std::function<void()> handleEscapeKey;
  std::function<void()> handlePasteKey;
  std::function<void()> handleJumpKey;
  // The keys in effect changed by the desktop's doing: its shortcut service
  // bound them, the user changed them there, or the service went away.
  std::function<void()> keysChanged;
};

using HotKeyRef = std::shared_ptr<platform::HotKeyRegistration>;

// The application's system-wide keys: the toggle and voice-call shortcuts
// the user chose ("quorin.toggleShortcut", "quorin.callShortcut"; Alt+Space
// and Control+Shift+G unless changed) for the life of the process, and the
// five navigation keys while the panel is expanded. Where the desktop has a
// shortcut service of its own that reaches every application, it keeps the
// two shortcuts (with the chosen keys as its starting point) and the user
// changes them there. Main thread only.
class GlobalHotKeys {
public:
  // Identifiers of the registrations; a press is dispatched by these alone.
  enum Identifier : std::uint32_t {
    toggle = 1,
    voice = 2,
    leftArrow = 3,
    rightArrow = 4,
    escape = 5,
    paste = 6,
    jump = 7,
  };

  struct Services {
    platform::MainQueue &mainQueue;
    platform::HotKeys &hotKeys;
    platform::UserDefaults &userDefaults;
    platform::Bundle &bundle;
    platform::Files &files;
  };

  GlobalHotKeys(Services services, HotKeyActions actions);
  GlobalHotKeys(const GlobalHotKeys &) = delete;
  GlobalHotKeys &operator=(const GlobalHotKeys &) = delete;

  // Tells the user once about a toggle key that start-up had to replace.
  using Notify =
      std::function<void(const std::string &summary, const std::string &body)>;

  // Routes every press to dispatch(), queued on the main queue.
  void installHotKeyHandler();
  // Takes the toggle shortcut (identifier 1), and the voice-call shortcut
  // (identifier 2) from when registerVoiceHotKey asks for it. Both go to
  // the desktop's shortcut service first; where there is none, the
  // application holds the stored keys itself, and when another client holds
  // the toggle key, the first free key of `toggleAlternatives` stands in.
  // The user is told through `notify` once for each change of the toggle
  // key in effect, and when there is none.
  void registerShortcuts(const Notify &notify = {});
  // The stored voice-call shortcut, identifier 2, from now on.
  void registerVoiceHotKey();
  // Applies the page's choice for "toggleShortcut" or "callShortcut": an
  // accelerator, or "" / "none" / null for no shortcut. The new key is
  // taken before the old one is let go and the choice stored only then;
  // answers the note the user reads when it was refused.
  std::optional<std::string>
  changeShortcut(const std::string &setting,
                 const std::optional<nlohmann::json> &value);
  // The settings object's view of the shortcuts: each in effect as an
  // accelerator and a label ("" for none; the desktop's own words for the
  // keys it keeps, which have no accelerator here), the notice on how
  // they are held, and whether the desktop keeps them.
  nlohmann::json shortcutSettings() const;
  // The label of the toggle or voice-call key in effect; "" for none.
  std::string toggleLabel() const;
  std::string voiceLabel() const;
  // The command line that toggles the panel from outside, for the user to
  // bind in the desktop's keyboard settings.
  std::string toggleCommand() const;
  // Drops the navigation keys, then takes Escape, Control+V and Control+K
  // when `active`, and the Left and Right arrows as well when
  // `includeArrows`.
  void updateExpandedNavigationHotKeys(bool active, bool includeArrows);
  // At termination: the two permanent keys, then every navigation key.
  void unregisterAll();
  // Runs the action of the key with `identifier`; unknown ones do nothing.
  void dispatch(std::uint32_t identifier);

  // Stands in for a taken toggle key, in this order. Alt+Space is the window
  // menu of xfwm4, mutter, metacity and openbox and KRunner's key in KDE
  // Plasma; Control+Space and Super+Space are left to input methods.
  static const std::vector<std::string> toggleAlternatives;

private:
  struct Binding {
    const char *setting;     // the user-defaults key
    const char *fallback;    // its value until the user changes it
    const char *desktopId;   // its name in the desktop's shortcut service
    const char *description; // what it does, as the desktop lists it
    Identifier identifier;
    HotKeyRef ref;
    std::optional<platform::HotKey> inEffect;
  };
  // Who holds the two shortcuts: nobody yet while the desktop's service
  // has not answered, then the application itself or the desktop.
  enum class Keeper { undecided, application, desktop };

  std::string storedAccelerator(const Binding &shortcut) const;
  void desktopAnswered(const std::optional<platform::DesktopTriggers> &keys);
  void takeToggleShortcut();
  void takeVoiceShortcut();
  // Notifies with `summary` and the notice unless the user was last told
  // about `noticed` already.
  void tellOnce(const std::string &summary, const std::string &noticed);
  std::string desktopLabel(const Binding &shortcut) const;
  bool takeShortcut(Binding &shortcut, const platform::HotKey &key);
  HotKeyRef registerHotKey(const platform::HotKey &key, Identifier identifier);
  void unregisterHotKey(HotKeyRef &ref);

  Services services_;
  HotKeyActions actions_;
  // Queued dispatches hold this weakly and do nothing once it is gone.
  std::shared_ptr<GlobalHotKeys *> self_;

  Binding toggle_{"quorin.toggleShortcut",
                  "<Alt>space",
                  "toggle",
                  "Open or close Quorin",
                  toggle,
                  {},
                  {}};
  Binding voice_{"quorin.callShortcut",
                 "<Control><Shift>g",
                 "voice-call",
                 "Start or end a voice call in Quorin",
                 voice,
                 {},
                 {}};
  Keeper keeper_ = Keeper::undecided;
  bool voiceWanted_ = false;
  Notify notify_;
  // The keys the desktop gave, while it keeps the shortcuts.
  platform::DesktopTriggers desktopKeys_;
  // Why start-up replaced the toggle key, or how the desktop keeps the
  // shortcuts, while that stays so; else "".
  std::string toggleNotice_;
  HotKeyRef leftArrowHotKeyRef_;
  HotKeyRef rightArrowHotKeyRef_;
  HotKeyRef escapeHotKeyRef_;
  HotKeyRef pasteHotKeyRef_;
  HotKeyRef jumpHotKeyRef_;
};
