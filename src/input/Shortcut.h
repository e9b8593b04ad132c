#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/HotKeys.h"

// Shortcuts as the user chooses them, written in GTK's accelerator syntax:
// modifiers in angle brackets, then the key's symbol name ("<Alt>space",
// "<Control><Shift>g", "<Super>F5"). The empty text is no shortcut.
namespace Shortcut {

// The key `accelerator` names, or nothing when it is not of that syntax.
// Modifier names are those GTK reads (Control, Ctrl, Primary, Alt, Mod1,
// Shift, Super), in any letter case; a letter key is read in lower case.
std::optional<platform::HotKey> parse(std::string_view accelerator);

// `key` in the same syntax, modifiers in a fixed order: "<Control><Alt>space".
std::string accelerator(const platform::HotKey &key);

// `key` as a user reads it: "Ctrl+Shift+G", "Alt+Space", "Page Up".
std::string label(const platform::HotKey &key);

// Why `key` cannot be a global shortcut, or nothing when it can: every key
// needs Control, Alt or Super with it, except the function keys.
std::optional<std::string> problem(const platform::HotKey &key);

} // namespace Shortcut
