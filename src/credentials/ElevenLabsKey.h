#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/Http.h"
#include "platform/Keychain.h"

// The user's ElevenLabs API key in the keyring, its masked hint, and its
// exchange for single-use realtime transcription tokens. No state of its
// own; every completion runs on the main queue.
namespace ElevenLabsKey {

struct Token {
  std::string value;
  bool operator==(const Token &) const = default;
};
// The request completed without a token: the HTTP status, 200 when the body
// held no usable token, 0 when the answer was not HTTP.
struct Failed {
  long status;
  bool operator==(const Failed &) const = default;
};
struct Invalid { // 401: the key is not valid
  bool operator==(const Invalid &) const = default;
};
struct NoPermission { // 403: the key lacks the permission
  bool operator==(const NoPermission &) const = default;
};
struct Network { // no connection, time-out
  bool operator==(const Network &) const = default;
};
using Outcome = std::variant<Token, Failed, Invalid, NoPermission, Network>;

// The one keyring item that holds the key.
const platform::KeychainItem &item();
// The label a newly created item gets.
extern const char *const label;
// The service's origin (a build setting): https:// and a host.
const std::string &apiOrigin();

// The stored key without white space at its ends; none when there is no
// item, it is not UTF-8 or nothing but white space. `failed` when the
// keyring could not be read.
void read(platform::Keychain &keychain,
          std::function<void(platform::KeychainRead)> completion);
// Stores `key` unchanged; the completion tells whether it was stored.
void save(platform::Keychain &keychain, const std::string &key,
          std::function<void(bool)> completion);
// Deletes the item; the completion tells whether none is left (nothing
// stored is not a failure).
void remove(platform::Keychain &keychain, std::function<void(bool)> completion);
// "••••" and the key's last four characters.
std::string hint(const std::string &key);
// Asks the service at `origin` for one single-use realtime token with `key`.
void mintToken(platform::Http &http, const std::string &key,
               std::function<void(Outcome)> completion,
               const std::string &origin = apiOrigin());

} // namespace ElevenLabsKey
