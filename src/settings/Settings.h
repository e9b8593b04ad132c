#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Bundle.h"
#include "platform/LoginItem.h"
#include "platform/ProcessInfo.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

// The note of a change the settings file could not take.
inline constexpr const char *kSettingNotSaved =
    "Couldn\u2019t save the setting: the settings file can\u2019t be written";

// The settings the page shows and changes: stored in the user defaults under
// "quorin." keys, reported back as one settings object together with launch
// at login, the masked ElevenLabs key, the versions, the screens and the
// updater's state. Main thread only.
class Settings : public std::enable_shared_from_this<Settings> {
public:
  struct Hooks {
    // Sends one command to the page.
    std::function<void(const nlohmann::json &)> sendCommand;
    // The updater's current state dictionary.
    std::function<nlohmann::json()> updateState;
    // Hands its argument the hint of the stored ElevenLabs key, at once or
    // once the keyring has been read.
    std::function<void(std::function<void(const std::string &)>)> elevenKeyHint;
    // "display" was stored: the controller moves a collapsed panel to the
    // newly preferred screen.
    std::function<void()> displayChanged;
    // "autoUpdate" was stored: the controller re-arms or stops the schedule.
    std::function<void()> autoUpdateChanged;
    // "toggleShortcut" or "callShortcut" was chosen: the controller takes
    // the key and stores it, or answers the note that says why not.
    std::function<std::optional<std::string>(
        const std::string &, const std::optional<nlohmann::json> &)>
        changeShortcut;
    // The shortcuts' fields of the settings object.
    std::function<nlohmann::json()> shortcuts;
    // "placement" was stored: the controller re-places the panel.
    std::function<void()> placementChanged;
  };

  struct Services {
    platform::UserDefaults &userDefaults;
    platform::LoginItem &loginItem;
    platform::Screens &screens;
    platform::Bundle &bundle;
    platform::ProcessInfo &processInfo;
    platform::Workspace &workspace;
  };

  static std::shared_ptr<Settings> create(Services services, Hooks hooks);

  // The settings object as of now.
  nlohmann::json settingsPayload(const std::string &elevenKeyHint);
  // Sends {"action": "settings", "data": settings object}, with "note" in
  // the object when one is given.
  void sendSettings(const std::optional<std::string> &note);
  // Stores one setting, normalised, and answers with the settings; an
  // unknown name changes nothing and answers nothing.
  void applySetting(const std::string &key,
                    const std::optional<nlohmann::json> &value);
  // Opens the desktop's startup-applications settings, or else the folder
  // of login items in the file manager.
  void openLoginItems();

private:
  Settings(Services services, Hooks hooks);

  Services services_;
  Hooks hooks_;
};
