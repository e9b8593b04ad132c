#include "input/GlobalHotKeys.h"

#include "input/Shortcut.h"
#include "settings/InstalledCopy.h"
#include "settings/Settings.h"

using platform::HotKey;
namespace Modifier = platform::HotKeyModifier;

namespace {

// The toggle key the user was last told about, "none" when there was none;
// absent while the stored key itself is in effect.
constexpr const char *kNoticedKey = "quorin.toggleShortcutNoticed";

// The panel's own keys while it is expanded.
bool isNavigationKey(const HotKey &key) {
  std::string text = Shortcut::accelerator(key);
  return text == "<Control>v" || text == "<Control>k";
}

} // namespace

const std::vector<std::string> GlobalHotKeys::toggleAlternatives = {
    "<Control><Alt>space",
    "<Control><Shift>space",
    "<Super><Alt>space",
};

GlobalHotKeys::GlobalHotKeys(Services services, HotKeyActions actions)
    : services_(services), actions_(std::move(actions)),
      self_(std::make_shared<GlobalHotKeys *>(this)) {}

void GlobalHotKeys::installHotKeyHandler() {
  std::weak_ptr<GlobalHotKeys *> weak = self_;
  platform::MainQueue *mainQueue = &services_.mainQueue;
  // The press itself does no work: the action runs once the platform's
  // dispatch of the key event has returned.
  services_.hotKeys.setHandler([weak, mainQueue](std::uint32_t identifier) {
    mainQueue->async([weak, identifier] {
      if (auto self = weak.lock())
        (*self)->dispatch(identifier);
    });
  });
}

std::string GlobalHotKeys::storedAccelerator(const Binding &shortcut) const {
  auto stored = services_.userDefaults.stringValue(shortcut.setting);
  if (!stored)
    return shortcut.fallback;
  // No shortcut at all is a choice; a text another program wrote that is no
  // usable shortcut is not.
  if (stored->empty())
    return "";
  auto key = Shortcut::parse(*stored);
  return key && !Shortcut::problem(*key) ? *stored : shortcut.fallback;
}

bool GlobalHotKeys::takeShortcut(Binding &shortcut, const HotKey &key) {
  HotKeyRef ref = registerHotKey(key, shortcut.identifier);
  if (!ref)
    return false;
  unregisterHotKey(shortcut.ref);
  shortcut.ref = std::move(ref);
  shortcut.inEffect = key;
  return true;
}

void GlobalHotKeys::registerShortcuts(const Notify &notify) {
  notify_ = notify;
  std::vector<platform::DesktopShortcut> shortcuts;
  for (const Binding *shortcut : {&toggle_, &voice_}) {
    std::string wanted = storedAccelerator(*shortcut);
    shortcuts.push_back(
        {shortcut->identifier, shortcut->desktopId, shortcut->description,
         wanted.empty() ? std::nullopt : Shortcut::parse(wanted)});
  }
  std::weak_ptr<GlobalHotKeys *> weak = self_;
  services_.hotKeys.bindDesktopShortcuts(
      std::move(shortcuts),
      [weak](const std::optional<platform::DesktopTriggers> &keys) {
        if (auto self = weak.lock())
          (*self)->desktopAnswered(keys);
      });
}

void GlobalHotKeys::desktopAnswered(
    const std::optional<platform::DesktopTriggers> &keys) {
  if (!keys) {
    if (keeper_ == Keeper::application)
      return;
    bool fromDesktop = keeper_ == Keeper::desktop;
    keeper_ = Keeper::application;
    desktopKeys_.clear();
    takeToggleShortcut();
    if (voiceWanted_)
      takeVoiceShortcut();
    if (fromDesktop && actions_.keysChanged)
      actions_.keysChanged();
    return;
  }
  keeper_ = Keeper::desktop;
  desktopKeys_ = *keys;
  if (!desktopLabel(toggle_).empty()) {
    toggleNotice_ = "The desktop keeps Quorin’s shortcuts, so they work in "
                    "every application. Change them in the desktop’s own "
                    "shortcut settings, where Quorin has its entries.";
    services_.userDefaults.remove(kNoticedKey);
  } else {
    toggleNotice_ = "The desktop has given no key to open Quorin. Choose one "
                    "in the desktop’s own shortcut settings, where Quorin has "
                    "its entries.";
    tellOnce("Quorin has no key to open it", "none");
  }
  if (actions_.keysChanged)
    actions_.keysChanged();
}

void GlobalHotKeys::takeToggleShortcut() {
  toggleNotice_.clear();
  std::string wanted = storedAccelerator(toggle_);
  if (wanted.empty())
    return;
  HotKey key = *Shortcut::parse(wanted);
  if (takeShortcut(toggle_, key)) {
    services_.userDefaults.remove(kNoticedKey);
    return;
  }
  for (const auto &text : toggleAlternatives) {
    auto alternative = Shortcut::parse(text);
    if (*alternative != key && takeShortcut(toggle_, *alternative))
      break;
  }

  std::string taken = Shortcut::label(key);
  if (toggle_.inEffect) {
    std::string used = Shortcut::label(*toggle_.inEffect);
    toggleNotice_ = taken +
                    " is taken by another application, often the window "
                    "manager, so Quorin opens with " +
                    used + ". You can choose another key in Quorin’s settings.";
    tellOnce("Quorin opens with " + used,
             Shortcut::accelerator(*toggle_.inEffect));
  } else {
    toggleNotice_ = taken +
                    " and the keys that stand in for it are taken by other "
                    "applications. Choose a key in Quorin’s settings, or bind "
                    "the command " +
                    toggleCommand() + " in the desktop’s keyboard settings.";
    tellOnce("Quorin has no key to open it", "none");
  }
}

void GlobalHotKeys::tellOnce(const std::string &summary,
                             const std::string &noticed) {
  if (services_.userDefaults.stringValue(kNoticedKey) == noticed)
    return;
  services_.userDefaults.set(kNoticedKey, noticed);
  if (notify_)
    notify_(summary, toggleNotice_);
}

void GlobalHotKeys::registerVoiceHotKey() {
  voiceWanted_ = true;
  if (keeper_ == Keeper::application)
    takeVoiceShortcut();
}

void GlobalHotKeys::takeVoiceShortcut() {
  std::string wanted = storedAccelerator(voice_);
  if (!wanted.empty())
    takeShortcut(voice_, *Shortcut::parse(wanted));
}

std::optional<std::string>
GlobalHotKeys::changeShortcut(const std::string &setting,
                              const std::optional<nlohmann::json> &value) {
  if (keeper_ == Keeper::desktop)
    return "The desktop keeps Quorin’s shortcuts: change them in the "
           "desktop’s own shortcut settings.";
  if (keeper_ == Keeper::undecided)
    return "Quorin is waiting for the desktop to take its shortcuts; try "
           "again in a moment.";
  bool isToggle = setting == "toggleShortcut";
  Binding &shortcut = isToggle ? toggle_ : voice_;
  const Binding &other = isToggle ? voice_ : toggle_;
  std::string text;
  if (value && value->is_string())
    text = value->get<std::string>();
  else if (value && !value->is_null())
    return "That is not a shortcut.";

  if (text.empty() || text == "none") {
    unregisterHotKey(shortcut.ref);
    shortcut.inEffect.reset();
  } else {
    auto key = Shortcut::parse(text);
    if (!key)
      return "That is not a shortcut.";
    if (auto problem = Shortcut::problem(*key))
      return problem;
    if (isNavigationKey(*key))
      return Shortcut::label(*key) + " is the open panel’s own key.";
    if (other.inEffect == key)
      return Shortcut::label(*key) + " already " +
             (isToggle ? "starts a voice call." : "opens Quorin.");
    if (shortcut.inEffect != key && !takeShortcut(shortcut, *key))
      return Shortcut::label(*key) + " is taken by another application; " +
             (shortcut.inEffect
                  ? Shortcut::label(*shortcut.inEffect) + " stays in effect."
                  : std::string("no key is set."));
  }
  if (!services_.userDefaults.set(
          shortcut.setting,
          shortcut.inEffect ? Shortcut::accelerator(*shortcut.inEffect) : ""))
    return std::string(kSettingNotSaved);
  if (isToggle) {
    // The user's own choice: nothing to tell about any more.
    toggleNotice_.clear();
    services_.userDefaults.remove(kNoticedKey);
  }
  return std::nullopt;
}

nlohmann::json GlobalHotKeys::shortcutSettings() const {
  auto accelerator = [](const Binding &shortcut) {
    return shortcut.inEffect ? Shortcut::accelerator(*shortcut.inEffect) : "";
  };
  return {
      {"toggleShortcut", accelerator(toggle_)},
      {"toggleShortcutLabel", toggleLabel()},
      {"callShortcut", accelerator(voice_)},
      {"callShortcutLabel", voiceLabel()},
      {"shortcutNotice", toggleNotice_},
      {"toggleCommand", toggleCommand()},
      {"shortcutsByDesktop", keeper_ == Keeper::desktop},
  };
}

std::string GlobalHotKeys::desktopLabel(const Binding &shortcut) const {
  auto key = desktopKeys_.find(shortcut.identifier);
  return key == desktopKeys_.end() ? "" : key->second;
}

std::string GlobalHotKeys::toggleLabel() const {
  if (keeper_ == Keeper::desktop)
    return desktopLabel(toggle_);
  return toggle_.inEffect ? Shortcut::label(*toggle_.inEffect) : "";
}

std::string GlobalHotKeys::voiceLabel() const {
  if (keeper_ == Keeper::desktop)
    return desktopLabel(voice_);
  return voice_.inEffect ? Shortcut::label(*voice_.inEffect) : "";
}

std::string GlobalHotKeys::toggleCommand() const {
  return commandLine(services_.bundle, services_.files, "--toggle");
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
  escapeHotKeyRef_ = registerHotKey({"Escape"}, escape);
  pasteHotKeyRef_ = registerHotKey({"v", Modifier::command}, paste);
  jumpHotKeyRef_ = registerHotKey({"k", Modifier::command}, jump);
  if (includeArrows) {
    leftArrowHotKeyRef_ = registerHotKey({"Left"}, leftArrow);
    rightArrowHotKeyRef_ = registerHotKey({"Right"}, rightArrow);
  }
}

void GlobalHotKeys::unregisterAll() {
  unregisterHotKey(toggle_.ref);
  unregisterHotKey(voice_.ref);
  updateExpandedNavigationHotKeys(false, false);
}

void GlobalHotKeys::dispatch(std::uint32_t identifier) {
  const std::function<void()> *action = nullptr;
  switch (identifier) {
  case toggle:
    action = &actions_.toggleRazodExpand;
    break;
  case voice:
    // The desktop may have the key before the application would take it.
    if (!voiceWanted_)
      return;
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

HotKeyRef GlobalHotKeys::registerHotKey(const HotKey &key,
                                        Identifier identifier) {
  // A key another application holds stays unregistered; the platform has
  // said so in the log.
  return services_.hotKeys.registerHotKey(key, identifier);
}

void GlobalHotKeys::unregisterHotKey(HotKeyRef &ref) {
  if (!ref)
    return;
  services_.hotKeys.unregisterHotKey(*ref);
  ref.reset();
}
