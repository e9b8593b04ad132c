#include "shell/AppDelegate.h"

// Global hot keys arrive with the keyboard subsystem. Until then no
// registration succeeds, so every reference stays empty.

void AppDelegate::installHotKeyHandler() {}

HotKeyRef AppDelegate::registerHotKey(std::uint32_t, std::uint32_t,
                                      std::uint32_t) {
  return nullptr;
}

void AppDelegate::unregisterHotKey(const HotKeyRef &) {}

void AppDelegate::updateExpandedNavigationHotKeys(bool, bool) {}
