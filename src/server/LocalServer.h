#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

// The local server this launch starts from its bundle, its launch token and
// the proof that the server answering on the port is that process. Main
// thread only, except where noted.
class LocalServer : public std::enable_shared_from_this<LocalServer> {
public:
  static constexpr int verificationAttempts = 24;

  static std::shared_ptr<LocalServer> create(platform::Platform &platform);

  // Starts the server and proves it is this launch's own: `ready` runs once
  // it is; otherwise the process is stopped and `failed` runs.
  void ensureNodeServerRunning(std::function<void()> ready,
                               std::function<void()> failed);
  void spawnEmbeddedNodeServer(std::function<void()> completion);
  void verifyOwnServer(int attempts, std::function<void()> completion);
  // This launch's token, else one another program left in the token file.
  std::optional<std::string> resolveLaunchAuthToken();
  // Asks a running server to exit; it is not waited for.
  void terminate();

  std::shared_ptr<platform::ChildProcess> serverProcess;
  // Written once on the main thread before the server starts; the
  // server-ready step may fill it from the token file on a background
  // thread while empty.
  std::optional<std::string> launchAuthToken;

private:
  explicit LocalServer(platform::Platform &platform) : platform_(platform) {}

  void finishVerification(bool checkPassed, int attempts,
                          std::function<void()> completion);
  void failServerVerification();

  platform::Platform &platform_;
  std::function<void()> onFailed_;
};
