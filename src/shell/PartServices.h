#pragma once

#include "attachments/PasteboardAttachments.h"
#include "attachments/RegionScreenshot.h"
#include "platform/Platform.h"
#include "presentation/PanelPresenter.h"
#include "server/LocalServer.h"
#include "sharing/UsageSharing.h"
#include "update/QuorinUpdater.h"

// The services of `platform` that each of these parts works through: what
// the controller builds them with, and what tests and benchmarks of one part
// build it with.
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

inline PasteboardAttachments::Services
pastedAttachmentsServices(platform::Platform &platform) {
  return {.mainQueue = platform.mainQueue,
          .background = platform.background,
          .files = platform.files,
          .wallClock = platform.wallClock,
          .processInfo = platform.processInfo,
          .pasteboard = platform.pasteboard,
          .pictures = platform.pictures};
}

inline RegionScreenshot::Services
regionScreenshotServices(platform::Platform &platform) {
  return {.mainQueue = platform.mainQueue,
          .processes = platform.processes,
          .files = platform.files,
          .wallClock = platform.wallClock,
          .processInfo = platform.processInfo,
          .alert = platform.alert};
}

inline UsageSharing::Services
usageSharingServices(platform::Platform &platform) {
  return {.mainQueue = platform.mainQueue,
          .files = platform.files,
          .wallClock = platform.wallClock,
          .processInfo = platform.processInfo,
          .workspace = platform.workspace,
          .pasteboard = platform.pasteboard};
}
