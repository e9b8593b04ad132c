#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Modifier bits of a hot key. On Linux `command` is Control and `option` is
// Alt.
namespace HotKeyModifier {
constexpr std::uint32_t command = 1u << 8;
constexpr std::uint32_t shift = 1u << 9;
constexpr std::uint32_t option = 1u << 11;
// The Super (logo) key.
constexpr std::uint32_t super = 1u << 12;
} // namespace HotKeyModifier

// A key combination. The key is found by its symbol in the user's current
// layout, never by a fixed scan code.
struct HotKey {
  // The key's symbol name as X and GTK spell it ("space", "g", "Escape",
  // "Left", "F5", "Page_Up").
  std::string name;
  std::uint32_t modifiers = 0;
  bool operator==(const HotKey &) const = default;
};

// A shortcut that the desktop keeps for the application (see
// `HotKeys::bindDesktopShortcuts`).
struct DesktopShortcut {
  // What the handler hears when it is pressed.
  std::uint32_t identifier;
  // The desktop's name for it, the same in every run: "toggle".
  std::string id;
  // What it does, as the desktop's settings list it.
  std::string description;
  // The key the application would like; the desktop may give another.
  std::optional<HotKey> preferredKey;
};

// The keys a desktop gave its shortcuts: for each identifier, the desktop's
// own description of the trigger ("Ctrl+Alt+Space"). A shortcut without a
// key is absent or "".
using DesktopTriggers = std::map<std::uint32_t, std::string>;

// One key combination held by this application.
class HotKeyRegistration {
public:
  virtual ~HotKeyRegistration() = default;
};

// Key combinations taken from every application on the desktop: while one is
// registered, its presses reach only the handler, whichever window has the
// keyboard focus, and whatever lock keys (Caps Lock, Num Lock, Scroll Lock)
// are on. Holding a key down counts as one press. Main thread only.
class HotKeys {
public:
  virtual ~HotKeys() = default;
  // Receives the identifier of every press of a registered key, on the main
  // thread. Replaces any earlier handler.
  virtual void setHandler(std::function<void(std::uint32_t identifier)>) = 0;
  // Takes `key` for the application, or answers nothing (and logs one line
  // naming the key) when the combination cannot be had, for example because
  // another application already holds it.
  virtual std::shared_ptr<HotKeyRegistration>
  registerHotKey(const HotKey &key, std::uint32_t identifier) = 0;
  // Gives a registered key back to the other applications.
  virtual void unregisterHotKey(HotKeyRegistration &registration) = 0;
  // Hands `shortcuts` to the desktop's own service for global shortcuts
  // where the session has one that reaches every application while
  // registerHotKey does not (in a Wayland session, the desktop portal's
  // GlobalShortcuts). The desktop picks the keys and lets the user change
  // them in its settings; `bound` hears the keys it gave once it has bound
  // them, and again whenever they change; presses reach the handler by
  // identifier. Without such a service, or when the desktop refuses or
  // later drops them, `bound` hears std::nullopt, after which it hears
  // nothing more: the application holds its keys itself.
  virtual void bindDesktopShortcuts(
      std::vector<DesktopShortcut> shortcuts,
      std::function<void(const std::optional<DesktopTriggers> &)> bound) = 0;
};

} // namespace platform
