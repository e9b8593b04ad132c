#pragma once

#include "platform/Platform.h"
#include "presentation/PanelPresenter.h"
#include "server/LocalServer.h"
#include "update/QuorinUpdater.h"

// The services of `platform` that the local server, the updater and the
// panel's presenter work through: what the controller builds them with, and
// what tests of one of these parts build it with.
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

inline PanelPresenter::Services
panelPresenterServices(platform::Platform &platform) {
  return {.mainQueue = platform.mainQueue,
          .screens = platform.screens,
          .userDefaults = platform.userDefaults,
          .eventMonitors = platform.eventMonitors,
          .cursors = platform.cursors};
}
