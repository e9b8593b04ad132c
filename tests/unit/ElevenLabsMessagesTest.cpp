#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SettingsFixture.h"

using nlohmann::json;
using platform::HttpResponse;

namespace {

const std::string kBullets = "\u2022\u2022\u2022\u2022";
const json kVerifying = {{"action", "elevenKey"}, {"state", "verifying"}};

json keyState(const std::string &state) {
  return {{"action", "elevenKey"}, {"state", state}};
}

FakeHttp::Responder answer(long status, std::string body = "") {
  return [status, body](const platform::HttpRequest &) {
    return HttpResponse{status, body, ""};
  };
}

FakeHttp::Responder tokenAnswer(const std::string &token) {
  return answer(200, json{{"token", token}}.dump());
}

class ElevenLabsMessagesTest : public ::testing::Test,
                               protected SettingsHarness {
protected:
  // The commands once the service has answered.
  std::vector<json> afterAnswer() {
    fake.clock.advance(1);
    return takeCommands();
  }
};

} // namespace

TEST(ElevenKeySaveTest, TrimsAndChecksTheKeyBeforeTryingIt) {
  const std::string e = "e\u0301"; // one character, two code points
  struct Case {
    std::string key;
    std::optional<std::string> tried; // the key sent to the service
  };
  const std::vector<Case> cases = {
      {"sk_1", "sk_1"},
      {"  sk_1\n\t", "sk_1"},
      {"\u3000sk_1\u00A0", "sk_1"},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), std::nullopt},
      {[&] {
         std::string s;
         for (int i = 0; i < 256; ++i)
           s += e;
         return s;
       }(),
       ""},
      {[&] {
         std::string s;
         for (int i = 0; i < 257; ++i)
           s += e;
         return s;
       }(),
       std::nullopt},
      {"sk 1", std::nullopt},
      {"sk\t1", std::nullopt},
      {"sk\u00A01", std::nullopt},
      {"sk\u20281", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key));
    SettingsHarness h;
    h.credentials->saveElevenKey(c.key);
    auto sent = h.takeCommands();
    if (!c.tried) {
      EXPECT_EQ(sent, std::vector<json>{keyState("invalid")});
      EXPECT_TRUE(h.fake.http.requests.empty());
      continue;
    }
    EXPECT_EQ(sent, std::vector<json>{kVerifying});
    ASSERT_EQ(h.fake.http.requests.size(), 1u);
    if (!c.tried->empty()) {
      EXPECT_EQ(h.fake.http.requests[0].header("xi-api-key"), *c.tried);
    }
  }
}

TEST(ElevenKeySaveTest, AnswersTheOutcomeThenTheSettings) {
  struct Case {
    const char *name;
    FakeHttp::Responder service;
    json outcome;
  };
  const std::vector<Case> cases = {
      {"401", answer(401), keyState("invalid")},
      {"403", answer(403), keyState("permission")},
      {"500",
       answer(500),
       {{"action", "elevenKey"}, {"state", "error"}, {"code", 500}}},
      {"429",
       answer(429),
       {{"action", "elevenKey"}, {"state", "error"}, {"code", 429}}},
      {"empty token",
       tokenAnswer(""),
       {{"action", "elevenKey"}, {"state", "error"}, {"code", 200}}},
      {"not JSON",
       answer(200, "<html>"),
       {{"action", "elevenKey"}, {"state", "error"}, {"code", 200}}},
      {"refused", FakeHttp::refused, keyState("network")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHarness h;
    h.storeKey("sk_old_9876");
    h.fake.userDefaults.stored["quorin.voiceProvider"] =
        std::string("elevenlabs");
    h.settings->sendSettings(std::nullopt); // caches the old hint
    h.takeCommands();
    h.fake.http.responder = c.service;
    h.credentials->saveElevenKey("sk_new_1234");
    h.fake.clock.advance(1);
    auto sent = h.takeCommands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], kVerifying);
    EXPECT_EQ(sent[1], c.outcome);
    EXPECT_EQ(sent[2]["action"], "settings");
    // Nothing stored, nothing changed.
    EXPECT_EQ(sent[2]["data"]["elevenKey"], kBullets + "9876");
    EXPECT_EQ(sent[2]["data"]["voiceProvider"], "elevenlabs");
    EXPECT_EQ(h.storedKey(), "sk_old_9876");
  }
}

TEST_F(ElevenLabsMessagesTest, AWorkingKeyIsStoredAndShownOnlyAsItsHint) {
  fake.http.responder = tokenAnswer("tok_single_use");
  credentials->saveElevenKey("  sk_live_abcd1234 ");
  EXPECT_EQ(takeCommands(), std::vector<json>{kVerifying});

  auto sent = afterAnswer();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], keyState("valid"));
  EXPECT_EQ(sent[1]["data"]["elevenKey"], kBullets + "1234");
  EXPECT_EQ(sent[1]["data"]["voiceProvider"], "elevenlabs");
  EXPECT_EQ(storedKey(), "sk_live_abcd1234");
  EXPECT_EQ(fake.keychain.items.begin()->second.label,
            "Quorin - ElevenLabs API key");
  // Neither the key nor the checking token reaches the page or the log.
  for (const auto &command : sent) {
    EXPECT_EQ(command.dump().find("sk_live"), std::string::npos);
    EXPECT_EQ(command.dump().find("tok_single_use"), std::string::npos);
  }
  EXPECT_TRUE(fake.log.lines.empty());
  EXPECT_TRUE(fake.log.debugLines.empty());
}

// A locked keyring the user leaves locked: the save, the removal and the
// token each answer "storage", and the old key stays stored and shown.
TEST_F(ElevenLabsMessagesTest, ALockedKeyringKeepsThePreviousKey) {
  storeKey("sk_old_9876");
  fake.userDefaults.stored["quorin.voiceProvider"] = std::string("elevenlabs");
  settings->sendSettings(std::nullopt); // caches the old hint
  takeCommands();

  fake.keychain.locked = true;
  fake.http.responder = tokenAnswer("tok_1");
  credentials->saveElevenKey("sk_new_1234");
  takeCommands();
  auto sent = afterAnswer();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], keyState("storage"));
  EXPECT_EQ(sent[1]["data"]["elevenKey"], kBullets + "9876");

  credentials->removeElevenKey();
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], keyState("storage"));
  EXPECT_EQ(sent[1]["data"]["elevenKey"], kBullets + "9876");
  EXPECT_EQ(sent[1]["data"]["voiceProvider"], "elevenlabs");

  credentials->requestElevenToken("r-1");
  EXPECT_EQ(takeCommands(), (std::vector<json>{{{"action", "elevenToken"},
                                                {"reqId", "r-1"},
                                                {"ok", false},
                                                {"error", "storage"}}}));
  EXPECT_EQ(fake.http.requests.size(), 1u); // only the save's check
  EXPECT_EQ(storedKey(), "sk_old_9876");
}

// The keyring unreadable when the settings are first asked for (its
// service gone, or locked): no key is shown as none for good; once the
// keyring answers again, the next settings read the hint.
TEST_F(ElevenLabsMessagesTest, AnUnreadableKeyringIsReadAgainLater) {
  storeKey("sk_old_9876");
  fake.keychain.locked = true;
  settings->sendSettings(std::nullopt);
  auto sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["elevenKey"], "");

  fake.keychain.locked = false;
  settings->sendSettings(std::nullopt);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["data"]["elevenKey"], kBullets + "9876");
  EXPECT_EQ(fake.keychain.calls, (std::vector<std::string>{"copy", "copy"}));
  EXPECT_EQ(storedKey(), "sk_old_9876");
}

// An unlock prompt nobody answers: every call is answered within the bound
// as the keyring's refusal, and nothing stored or shown changes.
TEST_F(ElevenLabsMessagesTest, AnUnansweredUnlockPromptHoldsNothingUp) {
  storeKey("sk_old_9876");
  fake.userDefaults.stored["quorin.voiceProvider"] = std::string("elevenlabs");
  settings->sendSettings(std::nullopt); // caches the old hint
  takeCommands();

  fake.keychain.prompting = true;
  fake.http.responder = tokenAnswer("tok_1");
  credentials->saveElevenKey("sk_new_1234");
  credentials->requestElevenToken("r-1");
  credentials->removeElevenKey();
  settings->sendSettings(std::nullopt);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], kVerifying);
  EXPECT_EQ(commands[1]["data"]["elevenKey"], kBullets + "9876");
  commands.clear();

  fake.clock.advance(ElevenLabsCredentials::kKeychainBound - 1);
  EXPECT_TRUE(commands.empty());
  fake.clock.advance(2);
  auto sent = takeCommands();
  std::vector<json> answers;
  for (const auto &command : sent) {
    if (command["action"] == "settings") {
      EXPECT_EQ(command["data"]["elevenKey"], kBullets + "9876");
      EXPECT_EQ(command["data"]["voiceProvider"], "elevenlabs");
    } else {
      answers.push_back(command);
    }
  }
  EXPECT_EQ(sent.size(), 5u); // three answers, each save and removal with
                              // the settings
  EXPECT_EQ(answers, (std::vector<json>{
                         {{"action", "elevenToken"},
                          {"reqId", "r-1"},
                          {"ok", false},
                          {"error", "storage"}},
                         keyState("storage"),
                         keyState("storage"),
                     }));

  // The prompt is dismissed later: the late answers change nothing.
  fake.keychain.endPrompt(false);
  EXPECT_TRUE(takeCommands().empty());
  EXPECT_EQ(storedKey(), "sk_old_9876");
}

TEST_F(ElevenLabsMessagesTest, RemovalForgetsTheKeyEvenWhenNoneIsStored) {
  for (bool stored : {true, false}) {
    if (stored)
      storeKey("sk_old_9876");
    fake.userDefaults.stored["quorin.voiceProvider"] =
        std::string("elevenlabs");
    credentials->removeElevenKey();
    auto sent = takeCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], keyState("removed"));
    EXPECT_EQ(sent[1]["data"]["elevenKey"], "");
    EXPECT_EQ(sent[1]["data"]["voiceProvider"], "grok");
    EXPECT_FALSE(storedKey());
  }
}

TEST(ElevenTokenTest, AnswersEachRequestWithItsReqId) {
  struct Case {
    const char *name;
    std::optional<std::string> stored;
    FakeHttp::Responder service;
    json fields;
  };
  const std::vector<Case> cases = {
      {"no key", std::nullopt, tokenAnswer("tok"), {{"error", "nokey"}}},
      {"blank key", " \n", tokenAnswer("tok"), {{"error", "nokey"}}},
      {"token",
       "sk_1",
       tokenAnswer("tok_42"),
       {{"ok", true}, {"token", "tok_42"}}},
      {"429", "sk_1", answer(429), {{"error", "http 429"}}},
      {"500", "sk_1", answer(500), {{"error", "http 500"}}},
      {"no token", "sk_1", answer(200, "{}"), {{"error", "http 200"}}},
      {"401", "sk_1", answer(401), {{"error", "invalid"}}},
      {"403", "sk_1", answer(403), {{"error", "permission"}}},
      {"refused", "sk_1", FakeHttp::refused, {{"error", "network"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHarness h;
    if (c.stored)
      h.storeKey(*c.stored);
    h.fake.http.responder = c.service;
    h.credentials->requestElevenToken("r-7");
    h.fake.clock.advance(1);
    json expected = {
        {"action", "elevenToken"}, {"reqId", "r-7"}, {"ok", false}};
    expected.update(c.fields);
    EXPECT_EQ(h.takeCommands(), std::vector<json>{expected});
    bool asked = c.fields.value("error", "") != "nokey";
    EXPECT_EQ(h.fake.http.requests.size(), asked ? 1u : 0u);
  }
}

TEST_F(ElevenLabsMessagesTest, TokenAnswersArriveInCompletionOrder) {
  storeKey("sk_1");
  int served = 0;
  fake.http.responder = [&](const platform::HttpRequest &request) {
    EXPECT_EQ(request.headers[0].second, "sk_1");
    return HttpResponse{
        200, json{{"token", "tok_" + std::to_string(++served)}}.dump(), ""};
  };
  fake.http.delay = 5;
  credentials->requestElevenToken("slow");
  fake.clock.runUntilIdle(); // the keyring answers, the request goes out
  fake.http.delay = 1;
  credentials->requestElevenToken("fast");
  fake.clock.advance(10);
  auto sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["reqId"], "fast");
  EXPECT_EQ(sent[0]["token"], "tok_1");
  EXPECT_EQ(sent[1]["reqId"], "slow");
  EXPECT_EQ(sent[1]["token"], "tok_2");
}

TEST_F(ElevenLabsMessagesTest, NothingRunsOnceThePartsHaveGone) {
  storeKey("sk_1");
  fake.http.responder = tokenAnswer("tok");
  credentials->saveElevenKey("sk_2");
  credentials->requestElevenToken("r");
  credentials->removeElevenKey();
  settings->sendSettings(std::nullopt);
  commands.clear();
  credentials.reset();
  settings.reset();
  fake.clock.advance(5);
  EXPECT_TRUE(commands.empty());
}
