#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Platform.h"
#include "update/ManifestFetch.h"
#include "update/UpdateManifest.h"
#include "update/UpdateState.h"

// The self-updater: finds, downloads, verifies and installs new releases and
// reports every step as a state dictionary. The controller owns the one
// instance; it does nothing until it is attached to the platform. Main thread
// only.
class QuorinUpdater : public std::enable_shared_from_this<QuorinUpdater> {
public:
  static std::shared_ptr<QuorinUpdater> create();

  QuorinUpdater(const QuorinUpdater &) = delete;
  QuorinUpdater &operator=(const QuorinUpdater &) = delete;

  // Gives the updater the services it works through. The platform must
  // outlive the updater's use of it.
  void attach(platform::Platform &platform);

  // Told of every new state, synchronously.
  std::function<void(const nlohmann::json &)> onChange;
  nlohmann::json state = UpdateState::idle();
  // The newer release the last successful check found.
  std::optional<UpdateManifest> manifest;
  // The verified new app, ready to install.
  std::optional<std::string> stagedApp;
  // A check, or a download with its verification, is under way.
  bool busy = false;
  std::shared_ptr<platform::Timer> progressTimer;

  // Looks for a newer release. A silent check publishes only "available".
  // Does nothing while unattached, busy or holding a staged app.
  void check(bool silent = false);
  // Downloads, verifies and stages the release the last check found,
  // publishing "downloading", "verifying" and then "ready" or "error".
  // Does nothing while unattached or busy, without a newer release, or
  // with one staged already.
  void download();
  // Swaps the staged app into the running app's place and relaunches it,
  // or leaves that to the installer script once this process has ended.
  // Does nothing without a staged app.
  void installAndRelaunch();
  // The automatic check: runs a silent check unless the last check started
  // no more than 1740 s ago.
  void checkIfDue();

  // The running bundle's versions, read afresh each time; "0" when absent.
  static std::string currentVersion(platform::Bundle &bundle);
  static std::string currentBuild(platform::Bundle &bundle);
  // True when `version` and `build` denote a later release than
  // `thanVersion` and `thanBuild`.
  static bool isNewer(std::string_view version, std::string_view build,
                      std::string_view thanVersion, std::string_view thanBuild);

private:
  QuorinUpdater() = default;

  void publish(nlohmann::json newState);
  void fetchManifest(std::function<void(ManifestResult)> completion);
  void finishCheck(const ManifestResult &result, bool silent);
  // The downloaded image's path, or why there is none.
  using DownloadOutcome = std::variant<std::string, UpdateProblem>;
  void downloaded(DownloadOutcome outcome, UpdateManifest manifest);
  void relaunchAfterExit(std::optional<std::string> staged);

  platform::Platform *platform_ = nullptr;
};
