#pragma once

#include <memory>

#include "platform/Platform.h"
#include "server/LocalServer.h"

// A local-server part of its own on `platform`, built with the services the
// controller gives it, for tests of the part itself.
inline std::shared_ptr<LocalServer>
makeLocalServer(platform::Platform &platform) {
  return LocalServer::create({.mainQueue = platform.mainQueue,
                              .background = platform.background,
                              .processes = platform.processes,
                              .http = platform.http,
                              .files = platform.files,
                              .processInfo = platform.processInfo,
                              .bundle = platform.bundle,
                              .random = platform.random,
                              .log = platform.log,
                              .sockets = platform.sockets});
}
