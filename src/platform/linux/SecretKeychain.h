#pragma once

#include <memory>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/linux/WorkerPool.h"

typedef struct _GCancellable GCancellable;

namespace platform::linux_impl {

// The keyring over the Secret Service (libsecret): items carry the
// attributes "service" and "account" and are created in the default
// collection. The calls run one at a time on a thread of their own, so a
// keyring that asks the user to unlock it never holds up the main loop.
class SecretKeychain : public Keychain {
public:
  SecretKeychain(MainQueue &mainQueue, Log &log);
  ~SecretKeychain() override;

  void copySecret(
      const KeychainItem &item,
      std::function<void(std::optional<std::string>)> completion) override;
  void storeSecret(const KeychainItem &item, const std::string &secret,
                   const std::string &label,
                   std::function<void(bool)> completion) override;
  void deleteItems(const KeychainItem &item,
                   std::function<void()> completion) override;

private:
  struct Unref {
    void operator()(GCancellable *cancellable) const;
  };

  MainQueue &mainQueue_;
  Log &log_;
  std::unique_ptr<GCancellable, Unref> cancellable_;
  WorkerPool worker_{1}; // one thread: the calls keep their order
};

} // namespace platform::linux_impl
