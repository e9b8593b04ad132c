#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Http.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

// The page's ElevenLabs key and token messages, and the cached hint of the
// stored key that the settings show. The key itself never reaches the page:
// a new key is tried by minting a token with it before it is stored, and the
// page only ever gets single-use tokens. A keyring waiting for the user (an
// unlock prompt) holds up nothing: the settings are answered from the cache,
// and every save, removal and token read that gets no answer within the
// bound is reported as the keyring's refusal ("storage"). Main thread only.
class ElevenLabsCredentials
    : public std::enable_shared_from_this<ElevenLabsCredentials> {
public:
  struct Services {
    platform::MainQueue &mainQueue;
    platform::Log &log;
    platform::Http &http;
    platform::Keychain &keychain;
    platform::UserDefaults &userDefaults;
  };

  struct Hooks {
    // Sends one command to the page.
    std::function<void(const nlohmann::json &)> sendCommand;
    // Sends the settings object with no note.
    std::function<void()> sendSettings;
  };

  // Seconds a keyring call may take before it counts as refused; the
  // keyring itself gives up on an unanswered prompt a little earlier.
  static constexpr double kKeychainBound = 35;

  static std::shared_ptr<ElevenLabsCredentials>
  create(Services services, Hooks hooks, double keychainBound = kKeychainBound);

  // "elevenKeySave": "invalid" at once, or "verifying", then the outcome,
  // then the settings.
  void saveElevenKey(const std::string &key);
  // "elevenKeyRemove": "removed" (or "storage" when the keyring refused or
  // did not answer, and the key may still be stored), then the settings.
  void removeElevenKey();
  // "elevenToken": one answer carrying `reqId`, when the token request ends.
  void requestElevenToken(const std::string &reqId);
  // Hands `use` the cached hint of the stored key at once ("" while none is
  // known). Until the keyring has been read once, each call makes sure a
  // read is under way; when it brings a hint, the settings are sent again.
  void elevenKeyHint(std::function<void(const std::string &)> use);

private:
  ElevenLabsCredentials(Services services, Hooks hooks, double keychainBound);
  void finishSave(const std::string &key, bool stored);

  Services services_;
  Hooks hooks_;
  double keychainBound_;
  std::optional<std::string> hint_;
  bool readingHint_ = false;
};
