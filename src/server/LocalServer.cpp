#include "server/LocalServer.h"

#include "server/EmbeddedServer.h"
#include "server/LaunchAuthToken.h"
#include "server/ServerVerification.h"

namespace {
constexpr double kServerReadyDelay = 0.55;
constexpr double kRetryDelay = 0.25;
} // namespace

std::shared_ptr<LocalServer> LocalServer::create(platform::Platform &platform) {
  return std::shared_ptr<LocalServer>(new LocalServer(platform));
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
      if (auto self = weak.lock())
        self->platform_.log.debug("[ZarvoRazod] server verified");
      ready();
    });
  });
}

void LocalServer::spawnEmbeddedNodeServer(std::function<void()> completion) {
  ServerLaunchPlan plan = planServerLaunch(platform_.bundle, platform_.files);
  std::string token = generateLaunchAuthToken(platform_.random);
  launchAuthToken = token;

  platform::SpawnResult result = platform_.processes.spawn(
      {plan.executable, plan.arguments, plan.workingDirectory,
       serverEnvironment(platform_.processInfo.environment(), token)});
  if (result.process)
    serverProcess = result.process;
  else
    platform_.log.line("[ZarvoRazod] Failed to start server.mjs: " +
                       result.error);

  // Runs whether or not the launch worked, so verification always decides.
  std::weak_ptr<LocalServer> weak = weak_from_this();
  platform_.background.after(
      kServerReadyDelay, [weak, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
          if (!self->resolveLaunchAuthToken())
            self->launchAuthToken = readLaunchAuthTokenFromDisk(
                self->platform_.files, self->platform_.processInfo);
        }
        completion();
      });
}

std::optional<std::string> LocalServer::resolveLaunchAuthToken() {
  if (launchAuthToken && !launchAuthToken->empty())
    return launchAuthToken;
  auto fromDisk =
      readLaunchAuthTokenFromDisk(platform_.files, platform_.processInfo);
  if (fromDisk)
    launchAuthToken = fromDisk;
  return fromDisk;
}

void LocalServer::verifyOwnServer(int attempts,
                                  std::function<void()> completion) {
  std::weak_ptr<LocalServer> weak = weak_from_this();
  bootstrapHealthCheck(
      platform_.http, launchAuthToken,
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
      platform_.mainQueue.after(
          kRetryDelay, [self, attempts, completion = std::move(completion)] {
            self->verifyOwnServer(attempts - 1, completion);
          });
      return;
    }
  }
  failServerVerification();
}

void LocalServer::failServerVerification() {
  if (serverProcess)
    serverProcess->terminate();
  serverProcess.reset();
  if (onFailed_)
    onFailed_();
}

void LocalServer::terminate() {
  if (serverProcess && serverProcess->isRunning())
    serverProcess->terminate();
}
