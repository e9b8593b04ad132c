#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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

// The application's system-wide keys: Alt+Space and Control+Shift+G for the
// life of the process, and the five navigation keys while the panel is
// expanded. Main thread only.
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

  // Routes every press to dispatch(), queued on the main queue.
  void installHotKeyHandler();
  // Alt+Space, identifier 1.
  void registerToggleHotKey();
  // Control+Shift+G, identifier 2.
  void registerVoiceHotKey();
  // Drops the navigation keys, then takes Escape, Control+V and Control+K
  // when `active`, and the Left and Right arrows as well when
  // `includeArrows`.
  void updateExpandedNavigationHotKeys(bool active, bool includeArrows);
  // At termination: the two permanent keys, then every navigation key.
  void unregisterAll();
  // Runs the action of the key with `identifier`; unknown ones do nothing.
  void dispatch(std::uint32_t identifier);

private:
  HotKeyRef registerHotKey(platform::HotKeyCode code, std::uint32_t modifiers,
                           Identifier identifier);
  void unregisterHotKey(HotKeyRef &ref);

  platform::Platform &platform_;
  HotKeyActions actions_;
  // Queued dispatches hold this weakly and do nothing once it is gone.
  std::shared_ptr<GlobalHotKeys *> self_;

  HotKeyRef toggleHotKeyRef_;
  HotKeyRef voiceHotKeyRef_;
  HotKeyRef leftArrowHotKeyRef_;
  HotKeyRef rightArrowHotKeyRef_;
  HotKeyRef escapeHotKeyRef_;
  HotKeyRef pasteHotKeyRef_;
  HotKeyRef jumpHotKeyRef_;
};
