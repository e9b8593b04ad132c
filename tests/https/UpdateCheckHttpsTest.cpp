#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReleaseServer.h"
#include "platform/linux/CurlHttp.h"
#include "support/FakePlatform.h"
#include "shell/PartServices.h"
#include "update/QuorinUpdater.h"

using nlohmann::json;

// One update check from the page against the real release server over
// HTTPS: the transfer is libcurl's, built to trust only the test CA; the
// origin and release key are the test's own. Everything else is the fake
// platform, whose virtual clock runs the transfer when its answer is due.

namespace {

const std::string kRequest =
    "GET /api/update?audience=quorin&version=1.0%20beta&build=7";
const json kChecking = {{"phase", "checking"}};
const json kSignature = {
    {"phase", "error"},
    {"message", "The update info failed its signature check."}};
const json kNetwork = {
    {"phase", "error"},
    {"message", "Couldn't reach 127.0.0.1. Check your connection."}};

std::string releasePublicKey() {
  std::ifstream in(std::string(HTTPS_PKI_DIR) + "/release.pub");
  std::string key;
  std::getline(in, key);
  return key;
}

struct Scenario {
  std::string name;
  json outcome;
  std::vector<std::string> requests;
};

void PrintTo(const Scenario &scenario, std::ostream *out) {
  *out << scenario.name;
}

class UpdateCheckHttpsTest : public ::testing::TestWithParam<Scenario> {
protected:
  void SetUp() override {
    ASSERT_NE(server.port(), 0) << "the release server did not start";
    QuorinReleaseConfiguration::overrideForTesting(
        {"https://127.0.0.1:" + std::to_string(server.port()),
         releasePublicKey(), "quorin"});
    fake.bundle.info = {{"CFBundleShortVersionString", "1.0 beta"},
                        {"CFBundleVersion", "7"}};
    fake.http.responder = [](const platform::HttpRequest &request) {
      return platform::linux_impl::CurlHttp::perform(request);
    };
    updater.start();
    updater.onChange = [this](const json &state) {
      published.push_back(state);
    };
  }

  void TearDown() override {
    QuorinReleaseConfiguration::restoreBuildSettings();
  }

  ReleaseServer server{GetParam().name};
  FakePlatform fake;
  std::shared_ptr<QuorinUpdater> ownedUpdater =
      QuorinUpdater::create(updaterServices(fake.platform));
  QuorinUpdater &updater = *ownedUpdater;
  std::vector<json> published;
};

} // namespace

TEST_P(UpdateCheckHttpsTest, PublishesTheOutcomeOfOneCheck) {
  const Scenario &scenario = GetParam();
  updater.check();
  fake.clock.advance(20);
  EXPECT_FALSE(updater.busy);
  EXPECT_EQ(published, (std::vector<json>{kChecking, scenario.outcome}));
  EXPECT_EQ(server.takeRequests(scenario.requests.size()), scenario.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheckHttpsTest,
    ::testing::Values(
        Scenario{"good",
                 {{"phase", "available"},
                  {"version", "9.9.9"},
                  {"notes", "Signed - verified - fetched"}},
                 {kRequest}},
        Scenario{"missing",
                 {{"phase", "error"},
                  {"message", "The update feed is not published yet."}},
                 {kRequest}},
        Scenario{"failing", kNetwork, {kRequest}},
        Scenario{"redirect", kNetwork, {kRequest, "GET /api/moved"}},
        // A redirect from HTTPS to plain HTTP is not followed, even to a
        // correctly signed answer.
        Scenario{"downgrade", kNetwork, {kRequest}},
        // A body that never ends is cut off at the manifest cap.
        Scenario{
            "endless",
            {{"phase", "error"}, {"message", "The update info is not valid."}},
            {kRequest}},
        Scenario{"empty", kSignature, {kRequest}},
        Scenario{"tampered", kSignature, {kRequest}},
        Scenario{"foreign", kSignature, {kRequest}},
        // A server whose certificate the build's CA did not sign is never
        // asked anything.
        Scenario{"untrusted", kNetwork, {}}),
    [](const ::testing::TestParamInfo<Scenario> &info) {
      return info.param.name;
    });
