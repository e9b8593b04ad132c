#pragma once

#include <memory>

#include "platform/Platform.h"
#include "server/LocalServer.h"
#include "shell/PartServices.h"

// A local-server part of its own on `platform`, built with the services the
// controller gives it, for tests of the part itself.
inline std::shared_ptr<LocalServer>
makeLocalServer(platform::Platform &platform) {
  return LocalServer::create(localServerServices(platform));
}
