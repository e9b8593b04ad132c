#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "credentials/ElevenLabsCredentials.h"
#include "settings/Settings.h"
#include "support/FakePlatform.h"

// The settings and the ElevenLabs key messages on the fake platform, wired
// to each other as the controller wires them. Every command meant for the
// page is recorded.
struct SettingsHarness {
  SettingsHarness() {
    credentials = ElevenLabsCredentials::create(
        {.mainQueue = fake.mainQueue,
         .log = fake.log,
         .http = fake.http,
         .keychain = fake.keychain,
         .userDefaults = fake.userDefaults},
        {[this](const nlohmann::json &c) { commands.push_back(c); },
         [this] { settings->sendSettings(std::nullopt); }});
    settings = Settings::create(
        {.userDefaults = fake.userDefaults,
         .loginItem = fake.loginItem,
         .screens = fake.screens,
         .bundle = fake.bundle,
         .processInfo = fake.processInfo,
         .workspace = fake.workspace},
        {[this](const nlohmann::json &c) { commands.push_back(c); },
         [this] { return updateState; },
         [this](std::function<void(const std::string &)> use) {
           credentials->elevenKeyHint(std::move(use));
         },
         [this] { ++displayChanges; },
         [this] { ++autoUpdateChanges; },
         {},
         {},
         [this] { ++placementChanges; }});
  }

  // Runs what is due now and returns the commands sent so far, clearing them.
  std::vector<nlohmann::json> takeCommands() {
    fake.clock.runUntilIdle();
    return std::exchange(commands, {});
  }

  // The settings object of the only command sent, which must be "settings".
  nlohmann::json onlySettings() {
    auto sent = takeCommands();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || sent[0]["action"] != "settings")
      return nullptr;
    return sent[0]["data"];
  }

  void storeKey(const std::string &key) {
    fake.keychain.items[{"app.quorin.elevenlabs", "api-key"}] = {
        key, "Quorin - ElevenLabs API key"};
  }
  std::optional<std::string> storedKey() {
    auto it = fake.keychain.items.find({"app.quorin.elevenlabs", "api-key"});
    if (it == fake.keychain.items.end())
      return std::nullopt;
    return it->second.secret;
  }

  FakePlatform fake;
  nlohmann::json updateState = {{"phase", "idle"}};
  std::shared_ptr<ElevenLabsCredentials> credentials;
  std::shared_ptr<Settings> settings;
  std::vector<nlohmann::json> commands;
  int displayChanges = 0;
  int autoUpdateChanges = 0;
  int placementChanges = 0;
};
