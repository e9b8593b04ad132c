#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestReleaseKey.h"
#include "support/PanelFixture.h"
#include "update/ReleaseConfiguration.h"

// A controller started on the fake platform whose own updater talks to a
// release server that serves 1.4.0, the running version, signed with a test
// key. Automatic checks are left at their default; the wall clock follows
// virtual time.
struct ControllerUpdateHarness : PanelHarness {
  static constexpr double kEpoch = 1'700'000'000;
  static constexpr const char *kOrigin = "https://updates.example.org";

  ControllerUpdateHarness() {
    QuorinReleaseConfiguration::overrideForTesting(
        {kOrigin, key.publicKey(), "quorin"});
    fake.wallClock.now = [this] { return kEpoch + fake.clock.now(); };
    fake.bundle.info = {{"CFBundleShortVersionString", "1.4.0"},
                        {"CFBundleVersion", "140"}};
    fake.userDefaults.stored.erase("quorin.autoUpdate");
    nlohmann::json manifest = {
        {"kind", "quorin-update"},
        {"audience", "quorin"},
        {"version", "1.4.0"},
        {"build", "140"},
        {"url", std::string(kOrigin) + "/Quorin-1.4.0.tar"},
        {"sha256", std::string(64, 'c')},
        {"size", 4096}};
    std::string envelope = key.envelope(manifest.dump());
    // The release server answers with the manifest; the local server
    // proves itself as in every panel test.
    fake.http.responder = [envelope](const platform::HttpRequest &request) {
      if (request.url.rfind(kOrigin, 0) == 0)
        return platform::HttpResponse{200, envelope, ""};
      return platform::HttpResponse{200, "", ""};
    };
  }

  ~ControllerUpdateHarness() {
    QuorinReleaseConfiguration::restoreBuildSettings();
  }

  // When requests went to the release server, in seconds since the ready
  // steps ran.
  std::vector<double> updateRequestTimes() const {
    std::vector<double> times;
    for (const SentRequest &sent : fake.http.requests)
      if (sent.request.url.rfind(kOrigin, 0) == 0)
        times.push_back(sent.sentAt - readyAt);
    return times;
  }

  // The update states sent to the page since the last call.
  std::vector<nlohmann::json> takeUpdateStates() {
    std::vector<nlohmann::json> states;
    for (const nlohmann::json &command : takeCommands())
      if (command["action"] == "update")
        states.push_back(command["state"]);
    return states;
  }

  // The automatic checks' timer while it runs, else nullptr.
  std::shared_ptr<FakeTimer> dueCheckTimer() const {
    for (const auto &timer : fake.mainQueue.timers)
      if (timer->interval == 1800 && timer->isValid())
        return timer;
    return nullptr;
  }

  // Sets "autoUpdate" the way the page's settings do.
  void setAutoUpdate(bool on) {
    post({{"type", "settingsSet"}, {"key", "autoUpdate"}, {"value", on}});
  }

  TestReleaseKey key;
};
