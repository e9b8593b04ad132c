#include "shell/AppDelegate.h"

// Settings, launch at login and the ElevenLabs key arrive with their
// subsystems; until then these messages change nothing and answer nothing.

void AppDelegate::sendSettings(const std::optional<std::string> &) {}

void AppDelegate::applySetting(const std::string &,
                               const std::optional<nlohmann::json> &) {}

void AppDelegate::openLoginItems() {}

void AppDelegate::saveElevenKey(const std::string &) {}

void AppDelegate::removeElevenKey() {}

void AppDelegate::requestElevenToken(const std::string &) {}
