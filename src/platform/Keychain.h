#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// One password item of the user's keyring, named by its service and account.
struct KeychainItem {
  std::string service;
  std::string account;
};

// What a read found: the stored secret's bytes, unchanged, or none when no
// item matched. `failed` when the keyring could not be read at all (missing,
// locked and not unlocked, or no answer in time): nothing is known then.
struct KeychainRead {
  bool failed = false;
  std::optional<std::string> secret;
};

// The user's keyring. No call holds up the main thread (the keyring may ask
// the user to unlock it first), and each is answered within a bound, as a
// refusal when the keyring has not answered by then; stores and deletions
// run in the order they were made, and a read does not wait for them. Each
// completion runs on the main queue. A keyring that is missing, or locked
// and not unlocked by the user, stores nothing, deletes nothing and finds
// nothing.
class Keychain {
public:
  virtual ~Keychain() = default;
  virtual void copySecret(const KeychainItem &item,
                          std::function<void(KeychainRead)> completion) = 0;
  // Replaces the secret of the matching item, keeping its label, or creates
  // the item with `label` in the default collection; true when stored.
  virtual void storeSecret(const KeychainItem &item, const std::string &secret,
                           const std::string &label,
                           std::function<void(bool)> completion) = 0;
  // Deletes every matching item; true when none is left (nothing to delete
  // is not a failure).
  virtual void deleteItems(const KeychainItem &item,
                           std::function<void(bool)> completion) = 0;
};

} // namespace platform
