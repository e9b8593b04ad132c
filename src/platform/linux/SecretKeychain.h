#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/linux/WorkerPool.h"

typedef struct _GCancellable GCancellable;

namespace platform::linux_impl {

// The keyring over the Secret Service (libsecret): items carry the
// attributes "service" and "account" and are created in the default
// collection. Reads and writes run on a thread each, so a keyring that asks
// the user to unlock it never holds up the main loop, and a read never waits
// behind a write's unlock prompt.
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
  // A new call's cancellable, cancelled should the keyring go first.
  std::shared_ptr<GCancellable> startCall();
  void endCall(const std::shared_ptr<GCancellable> &call);

  MainQueue &mainQueue_;
  Log &log_;
  std::mutex mutex_;
  std::set<std::shared_ptr<GCancellable>> calls_; // under way or waiting
  // Declared last, so that their threads end before the rest goes.
  WorkerPool reads_{1};
  WorkerPool writes_{1}; // one thread: stores and deletions keep their order
};

} // namespace platform::linux_impl
