#pragma once

#include <deque>
#include <memory>
#include <set>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

namespace platform::linux_impl {

// The keyring over the Secret Service (libsecret): items carry the
// attributes "service" and "account" and are created in the default
// collection. Every call is one of libsecret's asynchronous requests on the
// main loop, so nothing waits for an unlock prompt: a read never queues
// behind another call, and a write waits only for the write before it.
// A call still unanswered after `bound` seconds is abandoned (its prompt
// dismissed) and reported as refused. Main thread only.
class SecretKeychain : public Keychain {
public:
  // A little under the wait the application allows a keyring call, so that
  // the keyring's own answer comes first.
  static constexpr double kBound = 30;

  SecretKeychain(MainQueue &mainQueue, Log &log, double bound = kBound);
  ~SecretKeychain() override;

  void copySecret(const KeychainItem &item,
                  std::function<void(KeychainRead)> completion) override;
  void storeSecret(const KeychainItem &item, const std::string &secret,
                   const std::string &label,
                   std::function<void(bool)> completion) override;
  void deleteItems(const KeychainItem &item,
                   std::function<void(bool)> completion) override;

  struct Call;

private:
  // A new call that runs `refuse` should its bound pass first.
  std::shared_ptr<Call> startCall(std::function<void()> refuse);
  // Ends `call` once, with `report`; nothing when it has already ended.
  void finish(const std::shared_ptr<Call> &call,
              const std::function<void()> &report);
  // Runs `start` now, or once the writes before it have ended.
  void queueWrite(std::function<void()> start);
  void startNextWrite();

  MainQueue &mainQueue_;
  Log &log_;
  double bound_;
  std::set<std::shared_ptr<Call>> calls_;    // under way
  std::deque<std::function<void()>> writes_; // waiting for the one under way
  bool writing_ = false;
};

} // namespace platform::linux_impl
