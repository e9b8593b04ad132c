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

// Wraps `done` so that it runs once: with the keyring's answer, or with
// `unanswered` (and one log line) when `bound` seconds pass first; a later
// answer is dropped.
template <typename T>
std::function<void(T)> bounded(const ElevenLabsCredentials::Services &services,
                               double bound, T unanswered,
                               std::function<void(T)> done) {
  auto pending = std::make_shared<std::function<void(T)>>(std::move(done));
  auto finish = [pending](T value) {
    if (!*pending)
      return;
    auto run = std::exchange(*pending, nullptr);
    run(std::move(value));
  };
  services.mainQueue.after(
      bound, [&log = services.log, bound, pending, finish, unanswered] {
        if (!*pending)
          return;
        log.line("[ZarvoRazod] keyring: no answer within " +
                 std::to_string(static_cast<int>(bound)) + " s");
        finish(unanswered);
      });
  return finish;
}

} // namespace

std::shared_ptr<ElevenLabsCredentials>
ElevenLabsCredentials::create(Services services, Hooks hooks,
                              double keychainBound) {
  return std::shared_ptr<ElevenLabsCredentials>(
      new ElevenLabsCredentials(services, std::move(hooks), keychainBound));
}

ElevenLabsCredentials::ElevenLabsCredentials(Services services, Hooks hooks,
                                             double keychainBound)
    : services_(services), hooks_(std::move(hooks)),
      keychainBound_(keychainBound) {}

void ElevenLabsCredentials::saveElevenKey(const std::string &rawKey) {
  std::string key(trimWhitespaceAndNewlines(rawKey));
  if (!acceptable(key)) {
    hooks_.sendCommand(PageCommands::elevenKey("invalid"));
    return;
  }
  hooks_.sendCommand(PageCommands::elevenKey("verifying"));
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::mintToken(
      services_.http, key, [weak, key](ElevenLabsKey::Outcome outcome) {
        auto self = weak.lock();
        if (!self)
          return;
        // The token only proves that the key works; it is dropped.
        if (std::holds_alternative<ElevenLabsKey::Token>(outcome)) {
          ElevenLabsKey::save(self->services_.keychain, key,
                              bounded<bool>(self->services_,
                                            self->keychainBound_, false,
                                            [weak, key](bool stored) {
                                              if (auto self = weak.lock())
                                                self->finishSave(key, stored);
                                            }));
          return;
        }
        self->hooks_.sendCommand(saveAnswer(outcome));
        self->hooks_.sendSettings();
      });
}

void ElevenLabsCredentials::finishSave(const std::string &key, bool stored) {
  if (stored) {
    hint_ = ElevenLabsKey::hint(key);
    services_.userDefaults.set("quorin.voiceProvider",
                               std::string("elevenlabs"));
  }
  hooks_.sendCommand(PageCommands::elevenKey(stored ? "valid" : "storage"));
  hooks_.sendSettings();
}

void ElevenLabsCredentials::removeElevenKey() {
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  auto removed =
      bounded<bool>(services_, keychainBound_, false, [weak](bool removed) {
        auto self = weak.lock();
        if (!self)
          return;
        // Not removed, or no answer: the key may still be stored, and
        // nothing changes.
        if (removed) {
          self->hint_ = std::string();
          self->services_.userDefaults.set("quorin.voiceProvider",
                                           std::string("grok"));
        }
        self->hooks_.sendCommand(
            PageCommands::elevenKey(removed ? "removed" : "storage"));
        self->hooks_.sendSettings();
      });
  ElevenLabsKey::remove(services_.keychain, removed);
}

void ElevenLabsCredentials::requestElevenToken(const std::string &reqId) {
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  using platform::KeychainRead;
  auto read = bounded<KeychainRead>(
      services_, keychainBound_,
      KeychainRead{.failed = true, .secret = std::nullopt},
      [weak, reqId](KeychainRead read) {
        auto self = weak.lock();
        if (!self)
          return;
        if (!read.secret) {
          self->hooks_.sendCommand(PageCommands::elevenTokenFailed(
              reqId, read.failed ? "storage" : "nokey"));
          return;
        }
        ElevenLabsKey::mintToken(
            self->services_.http, *read.secret,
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
  ElevenLabsKey::read(services_.keychain, read);
}

void ElevenLabsCredentials::elevenKeyHint(
    std::function<void(const std::string &)> use) {
  use(hint_.value_or(std::string()));
  if (hint_ || readingHint_)
    return;
  // One read at a time; the keyring answers each within its bound.
  readingHint_ = true;
  std::weak_ptr<ElevenLabsCredentials> weak = weak_from_this();
  ElevenLabsKey::read(services_.keychain, [weak](platform::KeychainRead read) {
    auto self = weak.lock();
    if (!self)
      return;
    self->readingHint_ = false;
    // A save or removal meanwhile knows better; a keyring that could not be
    // read (locked, or its service gone) tells nothing, and the next
    // settings read it again.
    if (self->hint_ || read.failed)
      return;
    self->hint_ =
        read.secret ? ElevenLabsKey::hint(*read.secret) : std::string();
    // The page was shown "" meanwhile.
    if (!self->hint_->empty())
      self->hooks_.sendSettings();
  });
}
