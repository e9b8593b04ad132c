#include "input/GlobalHotKeys.h"

using platform::HotKeyCode;
namespace Modifier = platform::HotKeyModifier;

GlobalHotKeys::GlobalHotKeys(platform::Platform &platform,
                             HotKeyActions actions)
    : platform_(platform), actions_(std::move(actions)),
      self_(std::make_shared<GlobalHotKeys *>(this)) {}

void GlobalHotKeys::installHotKeyHandler() {
  std::weak_ptr<GlobalHotKeys *> weak = self_;
  platform::MainQueue *mainQueue = &platform_.mainQueue;
  // The press itself does no work: the action runs once the platform's
  // dispatch of the key event has returned.
  platform_.hotKeys.setHandler([weak, mainQueue](std::uint32_t identifier) {
    mainQueue->async([weak, identifier] {
      if (auto self = weak.lock())
        (*self)->dispatch(identifier);
    });
  });
}

void GlobalHotKeys::registerToggleHotKey() {
  toggleHotKeyRef_ =
      registerHotKey(HotKeyCode::space, Modifier::option, toggle);
}

void GlobalHotKeys::registerVoiceHotKey() {
  voiceHotKeyRef_ =
      registerHotKey(HotKeyCode::g, Modifier::command | Modifier::shift, voice);
}

void GlobalHotKeys::updateExpandedNavigationHotKeys(bool active,
                                                    bool includeArrows) {
  unregisterHotKey(leftArrowHotKeyRef_);
  unregisterHotKey(rightArrowHotKeyRef_);
  unregisterHotKey(escapeHotKeyRef_);
  unregisterHotKey(pasteHotKeyRef_);
  unregisterHotKey(jumpHotKeyRef_);
  if (!active)
    return;
  escapeHotKeyRef_ = registerHotKey(HotKeyCode::escape, 0, escape);
  pasteHotKeyRef_ = registerHotKey(HotKeyCode::v, Modifier::command, paste);
  jumpHotKeyRef_ = registerHotKey(HotKeyCode::k, Modifier::command, jump);
  if (includeArrows) {
    leftArrowHotKeyRef_ = registerHotKey(HotKeyCode::leftArrow, 0, leftArrow);
    rightArrowHotKeyRef_ =
        registerHotKey(HotKeyCode::rightArrow, 0, rightArrow);
  }
}

void GlobalHotKeys::unregisterAll() {
  unregisterHotKey(toggleHotKeyRef_);
  unregisterHotKey(voiceHotKeyRef_);
  updateExpandedNavigationHotKeys(false, false);
}

void GlobalHotKeys::dispatch(std::uint32_t identifier) {
  const std::function<void()> *action = nullptr;
  switch (identifier) {
  case toggle:
    action = &actions_.toggleRazodExpand;
    break;
  case voice:
    action = &actions_.toggleVoiceCall;
    break;
  case leftArrow:
    action = &actions_.cyclePrevBot;
    break;
  case rightArrow:
    action = &actions_.cycleNextBot;
    break;
  case escape:
    action = &actions_.handleEscapeKey;
    break;
  case paste:
    action = &actions_.handlePasteKey;
    break;
  case jump:
    action = &actions_.handleJumpKey;
    break;
  default:
    return;
  }
  if (*action)
    (*action)();
}

HotKeyRef GlobalHotKeys::registerHotKey(HotKeyCode code,
                                        std::uint32_t modifiers,
                                        Identifier identifier) {
  // A key another application holds stays unregistered; the platform has
  // said so in the log.
  return platform_.hotKeys.registerHotKey({code, modifiers}, identifier);
}

void GlobalHotKeys::unregisterHotKey(HotKeyRef &ref) {
  if (!ref)
    return;
  platform_.hotKeys.unregisterHotKey(*ref);
  ref.reset();
}
