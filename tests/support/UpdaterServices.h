#pragma once

#include "platform/Platform.h"
#include "update/QuorinUpdater.h"

// The services of `platform` that the updater works through, for tests
// that build an updater on a fake or partly real platform.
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
