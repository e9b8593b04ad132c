#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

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
};

using HotKeyRef = std::shared_ptr<platform::HotKeyRegistration>;

// The application's system-wide keys: the toggle and voice-call shortcuts
// the user chose ("quorin.toggleShortcut", "quorin.callShortcut"; Alt+Space
// and Control+Shift+G unless changed) for the life of the process, and the
// five navigation keys while the panel is expanded. Main thread only.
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

  GlobalHotKeys(platform::Platform &platform, HotKeyActions actions);
  GlobalHotKeys(const GlobalHotKeys &) = delete;
  GlobalHotKeys &operator=(const GlobalHotKeys &) = delete;

  // Tells the user once about a toggle key that start-up had to replace.
  using Notify =
      std::function<void(const std::string &summary, const std::string &body)>;

  // Routes every press to dispatch(), queued on the main queue.
  void installHotKeyHandler();
  // The stored toggle shortcut, identifier 1. When another client holds it,
  // the first free key of `toggleAlternatives` stands in, and the user is
  // told through `notify` once for each change of the key in effect.
  void registerToggleHotKey(const Notify &notify = {});
  // The stored voice-call shortcut, identifier 2.
  void registerVoiceHotKey();
  // Applies the page's choice for "toggleShortcut" or "callShortcut": an
  // accelerator, or "" / "none" / null for no shortcut. The new key is
  // taken before the old one is let go and the choice stored only then;
  // answers the note the user reads when it was refused.
  std::optional<std::string>
  changeShortcut(const std::string &setting,
                 const std::optional<nlohmann::json> &value);
  // The settings object's view of the shortcuts: each in effect as an
  // accelerator and a label ("" for none), and the start-up notice.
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
    const char *setting;  // the user-defaults key
    const char *fallback; // its value until the user changes it
    Identifier identifier;
    HotKeyRef ref;
    std::optional<platform::HotKey> inEffect;
  };

  std::string storedAccelerator(const Binding &shortcut) const;
  bool takeShortcut(Binding &shortcut, const platform::HotKey &key);
  HotKeyRef registerHotKey(const platform::HotKey &key, Identifier identifier);
  HotKeyRef registerHotKey(platform::HotKeyCode code, std::uint32_t modifiers,
                           Identifier identifier);
  void unregisterHotKey(HotKeyRef &ref);

  platform::Platform &platform_;
  HotKeyActions actions_;
  // Queued dispatches hold this weakly and do nothing once it is gone.
  std::shared_ptr<GlobalHotKeys *> self_;

  Binding toggle_{"quorin.toggleShortcut", "<Alt>space", toggle, {}, {}};
  Binding voice_{"quorin.callShortcut", "<Control><Shift>g", voice, {}, {}};
  // Why start-up replaced the toggle key, while that stays so; else "".
  std::string toggleNotice_;
  HotKeyRef leftArrowHotKeyRef_;
  HotKeyRef rightArrowHotKeyRef_;
  HotKeyRef escapeHotKeyRef_;
  HotKeyRef pasteHotKeyRef_;
  HotKeyRef jumpHotKeyRef_;
};
