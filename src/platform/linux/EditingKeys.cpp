#include "platform/linux/EditingKeys.h"

#include <gdk/gdk.h>

namespace platform::linux_impl {

namespace {

// Modifiers that make a different combination; Num Lock does not count.
constexpr guint kCompared = GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_CONTROL_MASK |
                            GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK |
                            GDK_META_MASK;

std::optional<EditingKey> byLetter(guint keyval, bool shift) {
  switch (gdk_keyval_to_lower(keyval)) {
  case GDK_KEY_z:
    return shift ? EditingKey::redo : EditingKey::undo;
  case GDK_KEY_v:
    return shift ? std::nullopt : std::optional(EditingKey::paste);
  case GDK_KEY_c:
    return shift ? std::nullopt : std::optional(EditingKey::copy);
  case GDK_KEY_x:
    return shift ? std::nullopt : std::optional(EditingKey::cut);
  case GDK_KEY_a:
    return shift ? std::nullopt : std::optional(EditingKey::selectAll);
  default:
    return std::nullopt;
  }
}

} // namespace

std::optional<EditingKey> editingKeyFor(const GdkEventKey &event) {
  if (event.type != GDK_KEY_PRESS)
    return std::nullopt;
  guint modifiers = event.state & kCompared;
  bool shift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  if (modifiers != GDK_CONTROL_MASK && !shift)
    return std::nullopt;
  if (auto key = byLetter(event.keyval, shift))
    return key;
  // Another layout's letter on the key: what the first group has there.
  guint latin = 0;
  GdkKeymap *keymap = gdk_keymap_get_for_display(
      event.window ? gdk_window_get_display(event.window)
                   : gdk_display_get_default());
  if (event.group != 0 &&
      gdk_keymap_translate_keyboard_state(
          keymap, event.hardware_keycode,
          static_cast<GdkModifierType>(event.state & GDK_SHIFT_MASK), 0, &latin,
          nullptr, nullptr, nullptr))
    return byLetter(latin, shift);
  return std::nullopt;
}

} // namespace platform::linux_impl
