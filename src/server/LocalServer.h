#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/ProcessInfo.h"
#include "platform/Processes.h"
#include "platform/Random.h"
#include "platform/Sockets.h"

// The local server this launch starts from its bundle, its launch token and
// the proof that the server answering on the port is that process. The
// application holds the listening socket itself and hands it to the server,
// so no other program can take the port while it runs, and a server that
// exits is started again on the same socket. Main thread only, except where
// noted.
class LocalServer : public std::enable_shared_from_this<LocalServer> {
public:
  static constexpr int verificationAttempts = 24;
  // How many times within a minute a server that exited is started again
  // before the application gives up, and how soon a start that failed is
  // tried again.
  static constexpr int restartsPerMinute = 3;
  static constexpr double restartRetryDelay = 1;

  struct Services {
    platform::MainQueue &mainQueue;
    platform::BackgroundQueue &background;
    platform::Processes &processes;
    platform::Http &http;
    platform::Files &files;
    platform::ProcessInfo &processInfo;
    platform::Bundle &bundle;
    platform::Random &random;
    platform::Log &log;
    platform::Sockets &sockets;
  };

  static std::shared_ptr<LocalServer> create(Services services);

  // Starts the server and proves it is this launch's own: `ready` runs once
  // it is, and from then on a server that exits is started again; otherwise,
  // or once it keeps exiting, the process is stopped and `failed` runs.
  void ensureNodeServerRunning(std::function<void()> ready,
                               std::function<void()> failed);
  void spawnEmbeddedNodeServer(std::function<void()> completion);
  void verifyOwnServer(int attempts, std::function<void()> completion);
  // This launch's token, else one another program left in the token file.
  std::optional<std::string> resolveLaunchAuthToken();
  // Stops watching and asks a running server to exit; it is not waited for.
  void terminate();

  std::shared_ptr<platform::ChildProcess> serverProcess;
  // Written once on the main thread before the server starts; the
  // server-ready step may fill it from the token file on a background
  // thread while empty.
  std::optional<std::string> launchAuthToken;

private:
  explicit LocalServer(Services services) : services_(services) {}

  bool holdPort();
  void launchServerProcess(const std::string &token);
  void finishVerification(bool checkPassed, int attempts,
                          std::function<void()> completion);
  void failServerVerification();
  void serverExited(int launch);
  void restartServer();

  Services services_;
  std::function<void()> onFailed_;
  // The port, held from the first launch for the life of the process.
  std::shared_ptr<platform::ListeningSocket> listener_;
  // Restarts only once the first server was verified, and until the end.
  bool watching_ = false;
  int launches_ = 0; // tells the current process's exit from older ones
  std::deque<double> restartTimes_; // within the last minute
};
