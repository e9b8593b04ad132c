#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/ProcessInfo.h"
#include "platform/Processes.h"
#include "platform/Random.h"
#include "platform/ReleaseImages.h"
#include "platform/UserDefaults.h"
#include "platform/WallClock.h"
#include "update/ManifestFetch.h"
#include "update/UpdateManifest.h"
#include "update/UpdateState.h"

// The self-updater: finds, downloads, verifies and installs new releases and
// reports every step as a state dictionary. The controller owns the one
// instance; it does nothing until it is started, which only a copy that
// updates itself does. Main thread only.
class QuorinUpdater : public std::enable_shared_from_this<QuorinUpdater> {
public:
  struct Services {
    platform::Application &application;
    platform::MainQueue &mainQueue;
    platform::BackgroundQueue &background;
    platform::Processes &processes;
    platform::Http &http;
    platform::Files &files;
    platform::ProcessInfo &processInfo;
    platform::Bundle &bundle;
    platform::Random &random;
    platform::Log &log;
    platform::UserDefaults &userDefaults;
    platform::WallClock &wallClock;
    platform::ReleaseImages &releaseImages;
  };

  static std::shared_ptr<QuorinUpdater> create(Services services);

  QuorinUpdater(const QuorinUpdater &) = delete;
  QuorinUpdater &operator=(const QuorinUpdater &) = delete;

  // Lets the updater check, download and install; a copy reopened after a
  // failed install shows why. Starting it again changes nothing.
  void start();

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
  // Does nothing until started, while busy or holding a staged app.
  void check(bool silent = false);
  // Downloads, verifies and stages the release the last check found,
  // publishing "downloading", "verifying" and then "ready" or "error".
  // Does nothing until started, while busy, without a newer release, or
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
  explicit QuorinUpdater(Services services) : services_(services) {}

  void publish(nlohmann::json newState);
  void fetchManifest(std::function<void(ManifestResult)> completion);
  void finishCheck(const ManifestResult &result, bool silent);
  // The downloaded image's path, or why there is none.
  using DownloadOutcome = std::variant<std::string, UpdateProblem>;
  void downloaded(DownloadOutcome outcome, UpdateManifest manifest);
  void relaunchAfterExit(std::optional<std::string> staged);

  Services services_;
  bool started_ = false;
};
