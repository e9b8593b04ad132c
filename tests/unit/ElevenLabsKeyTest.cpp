#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coding/PerceivedText.h"
#include "credentials/ElevenLabsKey.h"
#include "support/FakePlatform.h"

using platform::HttpResponse;
namespace Key = ElevenLabsKey;

namespace {

const std::string kBullets = "\u2022\u2022\u2022\u2022";

struct KeyStore {
  // Runs `call` with a completion that records what it was given.
  template <typename T, typename Call> T await(Call call) {
    std::optional<T> result;
    call([&](T value) { result = std::move(value); });
    fake.clock.runUntilIdle();
    EXPECT_TRUE(result.has_value());
    return result.value_or(T{});
  }

  FakePlatform fake;
};

} // namespace

TEST(ElevenLabsKeyTest, HintShowsTheLastFourCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab", kBullets + "ab"},
      {"abcd", kBullets + "abcd"},
      {"sk_abcdefgh", kBullets + "efgh"},
      {"", kBullets},
      // User-perceived characters: flags and accented letters count as one.
      {"x\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAab",
       kBullets + "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAab"},
      {"abcde\u0301fg", kBullets + "de\u0301fg"},
  };
  for (const auto &[key, hint] : cases)
    EXPECT_EQ(Key::hint(key), hint) << key;
}

TEST(ElevenLabsKeyTest, KeyRulesFollowUnicode) {
  EXPECT_TRUE(containsWhitespace("a\u00A0b"));
  EXPECT_TRUE(containsWhitespace("a\u2003b"));
  EXPECT_FALSE(containsWhitespace("a\u200Bb")); // not White_Space
  EXPECT_EQ(perceivedCharacterCount("e\u0301\U0001F468\u200D\U0001F469"), 2u);
  EXPECT_EQ(perceivedCharacterCount("\r\n"), 1u);
  EXPECT_EQ(perceivedCharacterCount("\xff\xfe"), 2u);
}

TEST(ElevenLabsKeyTest, ReadTrimsAndGivesNoneForNothingUsable) {
  const std::vector<
      std::pair<std::optional<std::string>, std::optional<std::string>>>
      cases = {
          {"sk_1", "sk_1"},
          {"  sk_1 \r\n", "sk_1"},
          {" \n\t ", std::nullopt},
          {"", std::nullopt},
          {"sk_\xff", std::nullopt}, // not UTF-8
          {std::nullopt, std::nullopt},
      };
  for (const auto &[stored, read] : cases) {
    KeyStore s;
    if (stored)
      s.fake.keychain.items[{"app.quorin.elevenlabs", "api-key"}] = {*stored,
                                                                     "x"};
    auto result = s.await<platform::KeychainRead>(
        [&](auto done) { Key::read(s.fake.keychain, done); });
    EXPECT_EQ(result.secret, read) << stored.value_or("(none)");
    EXPECT_FALSE(result.failed);
  }
  // A keyring that cannot be read says so, which is not "no key".
  KeyStore s;
  s.fake.keychain.items[{"app.quorin.elevenlabs", "api-key"}] = {"sk_1", "x"};
  s.fake.keychain.locked = true;
  auto result = s.await<platform::KeychainRead>(
      [&](auto done) { Key::read(s.fake.keychain, done); });
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.secret, std::nullopt);
}

TEST(ElevenLabsKeyTest, SaveStoresTheKeyUnchangedUnderTheOneItem) {
  KeyStore s;
  EXPECT_TRUE(s.await<bool>(
      [&](auto done) { Key::save(s.fake.keychain, " sk_1 ", done); }));
  EXPECT_TRUE(s.await<bool>(
      [&](auto done) { Key::save(s.fake.keychain, "sk_2", done); }));
  ASSERT_EQ(s.fake.keychain.items.size(), 1u);
  const auto &stored =
      s.fake.keychain.items.at({"app.quorin.elevenlabs", "api-key"});
  EXPECT_EQ(stored.secret, "sk_2");
  EXPECT_EQ(stored.label, "Quorin - ElevenLabs API key");

  s.fake.keychain.locked = true;
  EXPECT_FALSE(s.await<bool>(
      [&](auto done) { Key::save(s.fake.keychain, "sk_3", done); }));
  EXPECT_EQ(stored.secret, "sk_2");
}

TEST(ElevenLabsKeyTest, MintAsksForOneRealtimeTokenWithTheKey) {
  FakePlatform fake;
  Key::mintToken(fake.http, "sk_1", [](Key::Outcome) {});
  ASSERT_EQ(fake.http.requests.size(), 1u);
  const SentRequest &sent = fake.http.requests[0];
  EXPECT_EQ(sent.request.method, "POST");
  EXPECT_EQ(sent.request.url, Key::apiOrigin() +
                                  "/v1/single-use-token/realtime_scribe"
                                  "?max_session_duration_seconds=180");
  EXPECT_EQ(sent.request.timeout, 12);
  EXPECT_FALSE(sent.request.followRedirects);
  EXPECT_EQ(sent.request.headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"xi-api-key", "sk_1"}, {"Accept", "application/json"}}));
  EXPECT_EQ(Key::apiOrigin().rfind("https://", 0), 0u);
}

TEST(ElevenLabsKeyTest, MintMapsEveryAnswer) {
  struct Case {
    const char *name;
    HttpResponse response;
    Key::Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"token",
       {200, R"({"token":"tok_1","expires":9})", ""},
       Key::Token{"tok_1"}},
      {"empty token", {200, R"({"token":""})", ""}, Key::Failed{200}},
      {"number token", {200, R"({"token":7})", ""}, Key::Failed{200}},
      {"no token", {200, R"({"other":"x"})", ""}, Key::Failed{200}},
      {"array", {200, R"(["tok"])", ""}, Key::Failed{200}},
      {"not JSON", {200, "tok_1", ""}, Key::Failed{200}},
      {"empty body", {200, "", ""}, Key::Failed{200}},
      {"401", {401, R"({"token":"x"})", ""}, Key::Invalid{}},
      {"403", {403, "", ""}, Key::NoPermission{}},
      {"429", {429, "", ""}, Key::Failed{429}},
      {"500", {500, "", ""}, Key::Failed{500}},
      {"redirect", {302, "", ""}, Key::Failed{302}},
      {"not HTTP", {std::nullopt, "", ""}, Key::Failed{0}},
      {"refused", {std::nullopt, "", "Connection refused"}, Key::Network{}},
      {"time-out", {std::nullopt, "", "Operation timed out"}, Key::Network{}},
  };
  for (const auto &c : cases) {
    FakePlatform fake;
    fake.http.responder = [&](const platform::HttpRequest &) {
      return c.response;
    };
    std::optional<Key::Outcome> outcome;
    Key::mintToken(fake.http, "sk_1",
                   [&](Key::Outcome o) { outcome = std::move(o); });
    fake.clock.advance(1);
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST(ElevenLabsKeyTest, AKeyThatWouldSplitTheHeaderIsNeverSent) {
  FakePlatform fake;
  std::optional<Key::Outcome> outcome;
  Key::mintToken(fake.http, "sk\r\nX-Other: 1",
                 [&](Key::Outcome o) { outcome = std::move(o); });
  EXPECT_EQ(outcome, Key::Outcome(Key::Invalid{}));
  EXPECT_TRUE(fake.http.requests.empty());
}
