#include "credentials/ElevenLabsCredentials.h"

#include "bridge/PageCommands.h"
#include "coding/PerceivedText.h"
#include "coding/TextCoding.h"
#include "credentials/ElevenLabsKey.h"

namespace {

constexpr std::size_t kMaxKeyCharacters = 256;

bool acceptable(const std::string &key) {
  return !key.empty() && perceivedCharacterCount(key) <= kMaxKeyCharacters &&
         !containsWhitespace(key);
}

// The key-save answer for a mint that gave no token.
nlohmann::json saveAnswer(const ElevenLabsKey::Outcome &outcome) {
  if (auto *failed = std::get_if<ElevenLabsKey::Failed>(&outcome))
    return PageCommands::elevenKey("error", failed->status);
  if (std::holds_alternative<ElevenLabsKey::Invalid>(outcome))
    return PageCommands::elevenKey("invalid");
  if (std::holds_alternative<ElevenLabsKey::NoPermission>(outcome))
    return PageCommands::elevenKey("permission");
  return PageCommands::elevenKey("network");
}

// The token answer's error for a mint that gave no token.
std::string tokenError(const ElevenLabsKey::Outcome &outcome) {
  if (auto *failed = std::get_if<ElevenLabsKey::Failed>(&outcome))
    return "http " + std::to_string(failed->status);
  if (std::holds_alternative<ElevenLabsKey::Invalid>(outcome))
    return "invalid";
  if (std::holds_alternative<ElevenLabsKey::NoPermission>(outcome))
    return "permission";
  return "network";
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
  std::string key(trimWhitespaceAndNewlines(rawKey));
  if (!acceptable(key)) {
    hooks_.sendCommand(PageCommands::elevenKey("invalid"));
    return;
  }
  hooks_.sendCommand(PageCommands::elevenKey("verifying"));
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
        self->hooks_.sendCommand(saveAnswer(outcome));
        self->hooks_.sendSettings();
      });
}

void ElevenLabsCredentials::finishSave(const std::string &key, bool stored) {
  if (stored) {
    hint_ = ElevenLabsKey::hint(key);
    platform_.userDefaults.set("quorin.voiceProvider",
                               std::string("elevenlabs"));
  }
  hooks_.sendCommand(PageCommands::elevenKey(stored ? "valid" : "storage"));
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
    self->hooks_.sendCommand(PageCommands::elevenKey("removed"));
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
    if (!key) {
      self->hooks_.sendCommand(PageCommands::elevenTokenFailed(reqId, "nokey"));
      return;
    }
    ElevenLabsKey::mintToken(
        self->platform_.http, *key,
        [weak, reqId](ElevenLabsKey::Outcome outcome) {
          auto self = weak.lock();
          if (!self)
            return;
          auto *token = std::get_if<ElevenLabsKey::Token>(&outcome);
          self->hooks_.sendCommand(
              token ? PageCommands::elevenTokenIssued(reqId, token->value)
                    : PageCommands::elevenTokenFailed(reqId,
                                                      tokenError(outcome)));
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
