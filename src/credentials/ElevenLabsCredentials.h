#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

// The page's ElevenLabs key and token messages, and the cached hint of the
// stored key that the settings show. The key itself never reaches the page:
// a new key is tried by minting a token with it before it is stored, and the
// page only ever gets single-use tokens. Main thread only.
class ElevenLabsCredentials
    : public std::enable_shared_from_this<ElevenLabsCredentials> {
public:
  struct Hooks {
    // Sends one command to the page.
    std::function<void(const nlohmann::json &)> sendCommand;
    // Sends the settings object with no note.
    std::function<void()> sendSettings;
  };

  static std::shared_ptr<ElevenLabsCredentials>
  create(platform::Platform &platform, Hooks hooks);

  // "elevenKeySave": "invalid" at once, or "verifying", then the outcome,
  // then the settings.
  void saveElevenKey(const std::string &key);
  // "elevenKeyRemove": "removed", then the settings.
  void removeElevenKey();
  // "elevenToken": one answer carrying `reqId`, when the token request ends.
  void requestElevenToken(const std::string &reqId);
  // Hands `use` the hint of the stored key ("" without one). The first call
  // reads the keyring; later ones answer from the cache at once.
  void elevenKeyHint(std::function<void(const std::string &)> use);

private:
  ElevenLabsCredentials(platform::Platform &platform, Hooks hooks);
  void finishSave(const std::string &key, bool stored);

  platform::Platform &platform_;
  Hooks hooks_;
  std::optional<std::string> hint_;
  // Callers waiting for the first read of the keyring.
  std::vector<std::function<void(const std::string &)>> waitingForHint_;
};
