#include "server/LocalServer.h"

#include <string>

#include "server/EmbeddedServer.h"
#include "server/LaunchAuthToken.h"
#include "server/LocalOrigin.h"
#include "server/ServerVerification.h"
#include "settings/UserFolders.h"

namespace {
constexpr double kServerReadyDelay = 0.55;
constexpr double kRetryDelay = 0.25;
constexpr double kRestartWindow = 60;
} // namespace

std::shared_ptr<LocalServer> LocalServer::create(Services services) {
  return std::shared_ptr<LocalServer>(new LocalServer(services));
}

void LocalServer::ensureNodeServerRunning(std::function<void()> ready,
                                          std::function<void()> failed) {
  onFailed_ = std::move(failed);
  std::weak_ptr<LocalServer> weak = weak_from_this();
  spawnEmbeddedNodeServer([weak, ready = std::move(ready)] {
    auto self = weak.lock();
    if (!self)
      return;
    self->verifyOwnServer(verificationAttempts, [weak, ready] {
      if (auto self = weak.lock()) {
        self->services_.log.debug("[ZarvoRazod] server verified");
        self->watching_ = true;
        // It may have exited while the check's answer was on its way.
        if (!self->serverProcess->isRunning())
          self->restartServer();
      }
      ready();
    });
  });
}

void LocalServer::spawnEmbeddedNodeServer(std::function<void()> completion) {
  std::string token = generateLaunchAuthToken(services_.random);
  launchAuthToken = token;
  if (holdPort())
    launchServerProcess(token);

  // Runs whether or not the launch worked, so verification always decides.
  std::weak_ptr<LocalServer> weak = weak_from_this();
  services_.background.after(
      kServerReadyDelay, [weak, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
          if (!self->resolveLaunchAuthToken())
            self->launchAuthToken = readLaunchAuthTokenFromDisk(
                self->services_.files, self->services_.processInfo);
        }
        completion();
      });
}

bool LocalServer::holdPort() {
  if (listener_)
    return true;
  platform::ListenResult result =
      services_.sockets.listenOnLoopback(LocalOrigin::port);
  if (!result.socket) {
    services_.log.line("[ZarvoRazod] Failed to listen on " +
                       std::string(LocalOrigin::host) + ":" +
                       std::to_string(LocalOrigin::port) + ": " + result.error);
    return false;
  }
  listener_ = result.socket;
  return true;
}

void LocalServer::launchServerProcess(const std::string &token) {
  ServerLaunchPlan plan = planServerLaunch(services_.bundle, services_.files);
  auto environment = serverEnvironment(
      services_.processInfo.environment(), token,
      attachmentsFolderPath(userFolders(services_.processInfo)));
  // The server accepts on the socket it is given instead of binding the port.
  environment["ZARVO_RAZOD_LISTEN_FD"] =
      std::to_string(platform::ProcessLaunch::passedSocketDescriptor);

  // The exit is reported on a thread of its own; the main queue outlives
  // every process the application starts.
  std::weak_ptr<LocalServer> weak = weak_from_this();
  platform::MainQueue &mainQueue = services_.mainQueue;
  int launch = ++launches_;
  auto onExit = [weak, &mainQueue, launch] {
    mainQueue.async([weak, launch] {
      if (auto self = weak.lock())
        self->serverExited(launch);
    });
  };
  platform::SpawnResult result = services_.processes.spawn(
      {plan.executable, plan.arguments, plan.workingDirectory,
       std::move(environment), onExit, listener_});
  serverProcess = result.process;
  if (!result.process)
    services_.log.line("[ZarvoRazod] Failed to start server.mjs: " +
                       result.error);
}

std::optional<std::string> LocalServer::resolveLaunchAuthToken() {
  if (launchAuthToken && !launchAuthToken->empty())
    return launchAuthToken;
  auto fromDisk =
      readLaunchAuthTokenFromDisk(services_.files, services_.processInfo);
  if (fromDisk)
    launchAuthToken = fromDisk;
  return fromDisk;
}

void LocalServer::verifyOwnServer(int attempts,
                                  std::function<void()> completion) {
  std::weak_ptr<LocalServer> weak = weak_from_this();
  // Without a process of our own there is nobody to ask, and the token is
  // not shown to whatever holds the port. The first attempt comes from the
  // ready step's background thread: the failure, with its alert, belongs on
  // the main thread.
  if (!serverProcess) {
    services_.mainQueue.async([weak] {
      if (auto self = weak.lock())
        self->failServerVerification();
    });
    return;
  }
  bootstrapHealthCheck(
      services_.http, launchAuthToken,
      [weak, attempts, completion = std::move(completion)](bool passed) {
        if (auto self = weak.lock())
          self->finishVerification(passed, attempts, completion);
      });
}

void LocalServer::finishVerification(bool checkPassed, int attempts,
                                     std::function<void()> completion) {
  if (serverProcess) {
    // An answer only counts while the process this launch started runs.
    bool running = serverProcess->isRunning();
    if (checkPassed && running) {
      completion();
      return;
    }
    if (!checkPassed && running && attempts > 1) {
      // The retry keeps the server part alive until it has run.
      auto self = shared_from_this();
      services_.mainQueue.after(
          kRetryDelay, [self, attempts, completion = std::move(completion)] {
            self->verifyOwnServer(attempts - 1, completion);
          });
      return;
    }
  }
  failServerVerification();
}

void LocalServer::failServerVerification() {
  watching_ = false;
  if (serverProcess)
    serverProcess->terminate();
  serverProcess.reset();
  if (onFailed_)
    onFailed_();
}

void LocalServer::serverExited(int launch) {
  if (watching_ && launch == launches_)
    restartServer();
}

void LocalServer::restartServer() {
  double now = services_.mainQueue.now();
  while (!restartTimes_.empty() &&
         now - restartTimes_.front() >= kRestartWindow)
    restartTimes_.pop_front();
  if (restartTimes_.size() >= restartsPerMinute) {
    services_.log.line("[ZarvoRazod] The server keeps exiting; giving up");
    failServerVerification();
    return;
  }
  restartTimes_.push_back(now);
  // Same socket, same token: the page and its requests never notice more
  // than a pause.
  services_.log.line("[ZarvoRazod] The server exited; starting it again");
  launchServerProcess(launchAuthToken.value_or(""));
  if (serverProcess)
    return;
  // A start that failed reports no exit: try again a little later.
  std::weak_ptr<LocalServer> weak = weak_from_this();
  services_.mainQueue.after(restartRetryDelay, [weak] {
    auto self = weak.lock();
    if (self && self->watching_ && !self->serverProcess)
      self->restartServer();
  });
}

void LocalServer::terminate() {
  watching_ = false;
  if (serverProcess && serverProcess->isRunning())
    serverProcess->terminate();
}
