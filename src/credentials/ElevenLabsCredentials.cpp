#include "credentials/ElevenLabsCredentials.h"

#include "credentials/ElevenLabsKey.h"
#include "credentials/KeyText.h"

namespace {

constexpr std::size_t kMaxKeyCharacters = 256;

nlohmann::json keyState(const char *state) {
  return {{"action", "elevenKey"}, {"state", state}};
}

bool acceptable(const std::string &key) {
  return !key.empty() && KeyText::characterCount(key) <= kMaxKeyCharacters &&
         !KeyText::containsWhiteSpace(key);
}

} // namespace

std::shared_ptr<ElevenLabsCredentials>
ElevenLabsCredentials::create(platform::Platform &platform, Hooks hooks) {
  return std::shared_ptr<ElevenLabsCredentials>(
      new ElevenLabsCredentials(platform, std::move(hooks)));
}

ElevenLabsCredentials::ElevenLabsCredentials(platform::Platform &platform,
                                             Hooks hooks)
    : platform_(platform), hooks_(std::move(hooks)) {}

void ElevenLabsCredentials::saveElevenKey(const std::string &rawKey) {
  std::string key = KeyText::trimmed(rawKey);
  if (!acceptable(key)) {
    hooks_.sendCommand(keyState("invalid"));
    return;
  }
  hooks_.sendCommand(keyState("verifying"));
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::mintToken(
      platform_.http, key, [weak, key](ElevenLabsKey::Outcome outcome) {
        auto self = weak.lock();
        if (!self)
          return;
        // The token only proves that the key works; it is dropped.
        if (std::holds_alternative<ElevenLabsKey::Token>(outcome)) {
          ElevenLabsKey::save(self->platform_.keychain, key,
                              [weak, key](bool stored) {
                                if (auto self = weak.lock())
                                  self->finishSave(key, stored);
                              });
          return;
        }
        nlohmann::json answer;
        if (auto *failed = std::get_if<ElevenLabsKey::Failed>(&outcome)) {
          answer = keyState("error");
          answer["code"] = failed->status;
        } else if (std::holds_alternative<ElevenLabsKey::Invalid>(outcome)) {
          answer = keyState("invalid");
        } else if (std::holds_alternative<ElevenLabsKey::NoPermission>(
                       outcome)) {
          answer = keyState("permission");
        } else {
          answer = keyState("network");
        }
        self->hooks_.sendCommand(answer);
        self->hooks_.sendSettings();
      });
}

void ElevenLabsCredentials::finishSave(const std::string &key, bool stored) {
  if (stored) {
    hint_ = ElevenLabsKey::hint(key);
    platform_.userDefaults.set("quorin.voiceProvider",
                               std::string("elevenlabs"));
  }
  hooks_.sendCommand(keyState(stored ? "valid" : "storage"));
  hooks_.sendSettings();
}

void ElevenLabsCredentials::removeElevenKey() {
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::remove(platform_.keychain, [weak] {
    auto self = weak.lock();
    if (!self)
      return;
    self->hint_ = std::string();
    self->platform_.userDefaults.set("quorin.voiceProvider",
                                     std::string("grok"));
    self->hooks_.sendCommand(keyState("removed"));
    self->hooks_.sendSettings();
  });
}

void ElevenLabsCredentials::requestElevenToken(const std::string &reqId) {
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::read(platform_.keychain, [weak, reqId](
                                              std::optional<std::string> key) {
    auto self = weak.lock();
    if (!self)
      return;
    nlohmann::json answer = {
        {"action", "elevenToken"}, {"reqId", reqId}, {"ok", false}};
    if (!key) {
      answer["error"] = "nokey";
      self->hooks_.sendCommand(answer);
      return;
    }
    ElevenLabsKey::mintToken(
        self->platform_.http, *key,
        [weak, answer](ElevenLabsKey::Outcome outcome) mutable {
          auto self = weak.lock();
          if (!self)
            return;
          if (auto *token = std::get_if<ElevenLabsKey::Token>(&outcome)) {
            answer["ok"] = true;
            answer["token"] = token->value;
          } else if (auto *failed =
                         std::get_if<ElevenLabsKey::Failed>(&outcome)) {
            answer["error"] = "http " + std::to_string(failed->status);
          } else if (std::holds_alternative<ElevenLabsKey::Invalid>(outcome)) {
            answer["error"] = "invalid";
          } else if (std::holds_alternative<ElevenLabsKey::NoPermission>(
                         outcome)) {
            answer["error"] = "permission";
          } else {
            answer["error"] = "network";
          }
          self->hooks_.sendCommand(answer);
        });
  });
}

void ElevenLabsCredentials::elevenKeyHint(
    std::function<void(const std::string &)> use) {
  if (hint_)
    return use(*hint_);
  waitingForHint_.push_back(std::move(use));
  if (waitingForHint_.size() > 1)
    return; // the keyring is being read already
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::read(
      platform_.keychain, [weak](std::optional<std::string> key) {
        auto self = weak.lock();
        if (!self)
          return;
        // A save or removal meanwhile knows better.
        if (!self->hint_)
          self->hint_ = key ? ElevenLabsKey::hint(*key) : std::string();
        auto waiting = std::move(self->waitingForHint_);
        self->waitingForHint_.clear();
        for (auto &use : waiting)
          use(*self->hint_);
      });
}
