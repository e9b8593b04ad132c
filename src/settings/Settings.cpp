#include "settings/Settings.h"

#include <algorithm>

#include "bridge/PageCommands.h"
#include "settings/InstalledCopy.h"
#include "settings/SettingDefaults.h"
#include "settings/StartupApplications.h"

namespace {

bool isTrue(const std::optional<nlohmann::json> &value) {
  return value && value->is_boolean() && value->get<bool>();
}

// The value when it is one of `allowed`, else `fallback`.
std::string oneOf(const std::optional<nlohmann::json> &value,
                  std::initializer_list<const char *> allowed,
                  const char *fallback) {
  if (value && value->is_string()) {
    const auto &text = value->get_ref<const std::string &>();
    for (const char *candidate : allowed)
      if (text == candidate)
        return text;
  }
  return fallback;
}

} // namespace

std::shared_ptr<Settings> Settings::create(Services services, Hooks hooks) {
  return std::shared_ptr<Settings>(new Settings(services, std::move(hooks)));
}

Settings::Settings(Services services, Hooks hooks)
    : services_(services), hooks_(std::move(hooks)) {}

nlohmann::json Settings::settingsPayload(const std::string &elevenKeyHint) {
  platform::UserDefaults &defaults = services_.userDefaults;
  defaults.registerDefaults(settingDefaults());
  platform::LoginItemStatus login = services_.loginItem.status();
  const auto &screens = services_.screens.screens();
  bool hasBuiltin =
      std::any_of(screens.begin(), screens.end(), [](const auto &screen) {
        return screen.safeAreaTopInset > 0;
      });
  bool packageManaged = isPackageManaged(services_.bundle);
  nlohmann::json payload = {
      {"voiceProvider",
       defaults.stringValue("quorin.voiceProvider") == "elevenlabs"
           ? "elevenlabs"
           : "grok"},
      {"elevenKey", elevenKeyHint},
      {"sounds", defaults.boolValue("quorin.sounds").value_or(false)},
      {"replyPeek", defaults.boolValue("quorin.replyPeek").value_or(false)},
      {"display", defaults.stringValue("quorin.display").value_or("mouse")},
      {"placement", defaults.stringValue("quorin.placement").value_or("edge")},
      {"defaultBot", defaults.stringValue("quorin.defaultBot").value_or("")},
      // A package-managed copy makes no automatic checks, whatever is stored.
      {"autoUpdate",
       !packageManaged &&
           defaults.boolValue("quorin.autoUpdate").value_or(false)},
      {"usageRazod", defaults.stringValue("quorin.usageRazod").value_or("off")},
      {"launchAtLogin",
       login == platform::LoginItemStatus::enabled ||
           login == platform::LoginItemStatus::requiresApproval},
      {"launchNeedsApproval",
       login == platform::LoginItemStatus::requiresApproval},
      {"version",
       services_.bundle.infoString("CFBundleShortVersionString").value_or("-")},
      {"build", services_.bundle.infoString("CFBundleVersion").value_or("-")},
      {"hasBuiltin", hasBuiltin},
      {"screens", screens.size()},
      {"edition", "release"},
      {"update",
       hooks_.updateState ? hooks_.updateState() : nlohmann::json::object()},
      {"lastCheck",
       defaults.doubleValue("quorin.lastUpdateCheck").value_or(0.0)},
  };
  if (packageManaged)
    payload["updateNote"] = kPackageUpdatesNote;
  if (hooks_.shortcuts)
    payload.update(hooks_.shortcuts());
  return payload;
}

void Settings::sendSettings(const std::optional<std::string> &note) {
  std::weak_ptr<Settings> weak = weak_from_this();
  hooks_.elevenKeyHint([weak, note](const std::string &hint) {
    auto self = weak.lock();
    if (!self)
      return;
    nlohmann::json data = self->settingsPayload(hint);
    if (note)
      data["note"] = *note;
    self->hooks_.sendCommand(PageCommands::settings(std::move(data)));
  });
}

void Settings::applySetting(const std::string &key,
                            const std::optional<nlohmann::json> &value) {
  platform::UserDefaults &defaults = services_.userDefaults;
  bool stored = true;
  if (key == "sounds" || key == "replyPeek" || key == "autoUpdate") {
    stored = defaults.set("quorin." + key, isTrue(value));
    if (stored && key == "autoUpdate" && hooks_.autoUpdateChanged)
      hooks_.autoUpdateChanged();
  } else if (key == "display") {
    stored = defaults.set("quorin.display", oneOf(value, {"builtin"}, "mouse"));
    if (stored && hooks_.displayChanged)
      hooks_.displayChanged();
  } else if (key == "placement") {
    stored =
        defaults.set("quorin.placement", oneOf(value, {"belowBar"}, "edge"));
    if (stored && hooks_.placementChanged)
      hooks_.placementChanged();
  } else if (key == "defaultBot") {
    stored = defaults.set("quorin.defaultBot", value && value->is_string()
                                                   ? value->get<std::string>()
                                                   : std::string());
  } else if (key == "voiceProvider") {
    stored = defaults.set("quorin.voiceProvider",
                          oneOf(value, {"elevenlabs"}, "grok"));
  } else if (key == "usageRazod") {
    stored = defaults.set("quorin.usageRazod",
                          oneOf(value, {"hover", "always"}, "off"));
  } else if (key == "toggleShortcut" || key == "callShortcut") {
    if (!hooks_.changeShortcut)
      return;
    sendSettings(hooks_.changeShortcut(key, value));
    return;
  } else if (key == "launchAtLogin") {
    auto failure = isTrue(value) ? services_.loginItem.registerItem()
                                 : services_.loginItem.unregisterItem();
    if (failure) {
      sendSettings("Login item: " + *failure);
      return;
    }
  } else {
    return;
  }
  // The settings object shows what is stored, so an unsaved change shows
  // as not made.
  sendSettings(stored ? std::nullopt
                      : std::optional<std::string>(kSettingNotSaved));
}

void Settings::openLoginItems() {
  auto desktops = services_.processInfo.environment()["XDG_CURRENT_DESKTOP"];
  for (const auto &application : startupApplications(desktops))
    if (services_.workspace.openApplication(application))
      return;
  if (auto folder = services_.loginItem.folder())
    services_.workspace.openURL(fileURL(*folder));
}
