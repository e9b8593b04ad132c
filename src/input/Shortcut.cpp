#include "input/Shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>

using platform::HotKey;
namespace Modifier = platform::HotKeyModifier;

namespace {

struct ModifierName {
  std::string_view name;
  std::uint32_t bit;
};

constexpr std::array<ModifierName, 7> kModifierNames{{
    {"control", Modifier::command},
    {"ctrl", Modifier::command},
    {"primary", Modifier::command},
    {"alt", Modifier::option},
    {"mod1", Modifier::option},
    {"shift", Modifier::shift},
    {"super", Modifier::super},
}};

// Written and shown in this order.
struct ModifierText {
  std::uint32_t bit;
  const char *accelerator;
  const char *label;
};
constexpr std::array<ModifierText, 4> kModifierOrder{{
    {Modifier::command, "<Control>", "Ctrl+"},
    {Modifier::super, "<Super>", "Super+"},
    {Modifier::option, "<Alt>", "Alt+"},
    {Modifier::shift, "<Shift>", "Shift+"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Symbol names are made of letters, digits and underscores.
bool isSymbolName(std::string_view name) {
  return !name.empty() && name.size() <= 32 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         });
}

bool isFunctionKey(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F')
    return false;
  int number = 0;
  for (char c : name.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 35;
}

} // namespace

namespace Shortcut {

std::optional<HotKey> parse(std::string_view text) {
  HotKey key;
  while (!text.empty() && text.front() == '<') {
    auto close = text.find('>');
    if (close == std::string_view::npos)
      return std::nullopt;
    std::string name = lower(text.substr(1, close - 1));
    auto found =
        std::find_if(kModifierNames.begin(), kModifierNames.end(),
                     [&](const ModifierName &m) { return m.name == name; });
    if (found == kModifierNames.end())
      return std::nullopt;
    key.modifiers |= found->bit;
    text.remove_prefix(close + 1);
  }
  if (!isSymbolName(text))
    return std::nullopt;
  // Letters and the space bar in lower case, as the keyboard reports them.
  std::string lowered = lower(text);
  key.name =
      text.size() == 1 || lowered == "space" ? lowered : std::string(text);
  return key;
}

std::string accelerator(const HotKey &key) {
  std::string text;
  for (const auto &modifier : kModifierOrder)
    if (key.modifiers & modifier.bit)
      text += modifier.accelerator;
  return text + key.name;
}

std::string label(const HotKey &key) {
  std::string text;
  for (const auto &modifier : kModifierOrder)
    if (key.modifiers & modifier.bit)
      text += modifier.label;
  std::string name = key.name;
  std::replace(name.begin(), name.end(), '_', ' ');
  if (!name.empty())
    name[0] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return text + name;
}

std::optional<std::string> problem(const HotKey &key) {
  constexpr std::uint32_t needed =
      Modifier::command | Modifier::option | Modifier::super;
  if ((key.modifiers & needed) || isFunctionKey(key.name))
    return std::nullopt;
  return label(key) + " cannot be a shortcut: it needs Control, Alt or Super "
                      "with it (function keys may stand alone).";
}

} // namespace Shortcut
