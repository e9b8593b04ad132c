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

// The user's keyring. The calls run off the main thread (the keyring may ask
// the user to unlock it first); stores and deletions run in the order they
// were made, and a read does not wait for them. Each completion runs on the
// main queue. A keyring that is missing, or locked and not unlocked by the
// user, stores nothing and finds nothing.
class Keychain {
public:
  virtual ~Keychain() = default;
  // The stored secret's bytes, unchanged; none when there is no such item or
  // the keyring cannot be read.
  virtual void
  copySecret(const KeychainItem &item,
             std::function<void(std::optional<std::string>)> completion) = 0;
  // Replaces the secret of the matching item, keeping its label, or creates
  // the item with `label` in the default collection; true when stored.
  virtual void storeSecret(const KeychainItem &item, const std::string &secret,
                           const std::string &label,
                           std::function<void(bool)> completion) = 0;
  // Deletes every matching item; nothing to delete is not a failure.
  virtual void deleteItems(const KeychainItem &item,
                           std::function<void()> completion) = 0;
};

} // namespace platform
