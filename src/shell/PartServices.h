#pragma once

#include "platform/Platform.h"
#include "server/LocalServer.h"
#include "update/QuorinUpdater.h"

// The services of `platform` that the local server and the updater work
// through: what the controller builds them with, and what tests of either
// part build one with.
inline LocalServer::Services localServerServices(platform::Platform &platform) {
  return {.mainQueue = platform.mainQueue,
          .background = platform.background,
          .processes = platform.processes,
          .http = platform.http,
          .files = platform.files,
          .processInfo = platform.processInfo,
          .bundle = platform.bundle,
          .random = platform.random,
          .log = platform.log,
          .sockets = platform.sockets};
}

inline QuorinUpdater::Services updaterServices(platform::Platform &platform) {
  return {.application = platform.application,
          .mainQueue = platform.mainQueue,
          .background = platform.background,
          .processes = platform.processes,
          .http = platform.http,
          .files = platform.files,
          .processInfo = platform.processInfo,
          .bundle = platform.bundle,
          .random = platform.random,
          .log = platform.log,
          .userDefaults = platform.userDefaults,
          .wallClock = platform.wallClock,
          .releaseImages = platform.releaseImages};
}
