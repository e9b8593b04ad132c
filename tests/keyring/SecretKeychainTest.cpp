#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MainLoop.h"
#include "credentials/ElevenLabsCredentials.h"
#include "credentials/ElevenLabsKey.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/SecretKeychain.h"
#include "support/FakePlatform.h"

// The key store against gnome-keyring over the Secret Service, on the
// private session bus keyring-session.sh starts for each test. What the
// application stored is looked at from outside with secret-tool.

using nlohmann::json;
using platform::linux_impl::GLibMainQueue;
using platform::linux_impl::SecretKeychain;

namespace {

const char *const kAttributes = "service app.quorin.elevenlabs account api-key";
const std::string kBullets = "\u2022\u2022\u2022\u2022";

struct Shell {
  int status;
  std::string output;
};

Shell shell(const std::string &command) {
  Shell result{-1, ""};
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Stores `secret` from outside, as another program would.
void storeFromOutside(const std::string &label, const std::string &secret) {
  ASSERT_EQ(shell("printf '%s' '" + secret + "' | secret-tool store --label='" +
                  label + "' " + kAttributes)
                .status,
            0);
}

// The matching items as secret-tool describes them: "label = ..." and
// "secret = ..." lines, one block per item.
struct OutsideItem {
  std::string label;
  std::string secret;
};
std::vector<OutsideItem> itemsSeenFromOutside() {
  std::vector<OutsideItem> items;
  std::string text =
      shell(std::string("secret-tool search --all ") + kAttributes + " 2>&1")
          .output;
  std::size_t at = 0;
  for (std::string line; at < text.size();) {
    std::size_t end = text.find('\n', at);
    line = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("[/", 0) == 0)
      items.emplace_back();
    else if (!items.empty() && line.rfind("label = ", 0) == 0)
      items.back().label = line.substr(8);
    else if (!items.empty() && line.rfind("secret = ", 0) == 0)
      items.back().secret = line.substr(9);
  }
  return items;
}

void lockTheDefaultCollection() {
  ASSERT_EQ(shell("dbus-send --session --print-reply "
                  "--dest=org.freedesktop.secrets /org/freedesktop/secrets "
                  "org.freedesktop.Secret.Service.Lock "
                  "array:objpath:/org/freedesktop/secrets/collection/login "
                  ">/dev/null")
                .status,
            0);
}

// Ends the daemon that owns the Secret Service's name on the test's bus,
// and waits until it has gone.
void stopTheService() {
  std::string pid =
      shell("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
            "/org/freedesktop/DBus "
            "org.freedesktop.DBus.GetConnectionUnixProcessID "
            "string:org.freedesktop.secrets | awk '/uint32/ {print $2}'")
          .output;
  while (!pid.empty() && pid.back() == '\n')
    pid.pop_back();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(shell("kill " + pid + "; for i in $(seq 100); do kill -0 " + pid +
                  " 2>/dev/null || exit 0; sleep 0.05; done; exit 1")
                .status,
            0);
}

// A new daemon on the same keyring file, unlocked; it replaces whichever
// runs (one the bus may have started on demand, locked).
void restartTheService() {
  ASSERT_EQ(shell("printf pw | gnome-keyring-daemon --replace --unlock "
                  "--components=secrets >/dev/null 2>&1; sleep 0.5")
                .status,
            0);
}

// The silent prompter (silent-prompter.cpp) for as long as it lives: any
// unlock prompt stays up, unanswered.
struct PromptLeftUp {
  PromptLeftUp() {
    pid = shell(std::string(SILENT_PROMPTER) +
                " >/dev/null 2>&1 & echo $!; for i in $(seq 100); do "
                "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                "string:org.gnome.keyring.SystemPrompter | grep -q true && "
                "exit 0; sleep 0.05; done; exit 1")
              .output;
    while (!pid.empty() && pid.back() == '\n')
      pid.pop_back();
  }
  ~PromptLeftUp() { shell("kill " + pid); }
  std::string pid;
};

// A service that accepts every key.
struct AcceptingHttp : platform::Http {
  explicit AcceptingHttp(platform::MainQueue &queue) : queue(queue) {}
  void send(platform::HttpRequest request,
            std::function<void(platform::HttpResponse)> done) override {
    for (const auto &[name, value] : request.headers)
      if (name == "xi-api-key")
        keys.push_back(value);
    queue.async([done] { done({200, R"({"token":"tok_1"})", ""}); });
  }
  std::shared_ptr<platform::DownloadTask>
  download(platform::HttpRequest,
           std::function<void(platform::DownloadResult)>) override {
    return nullptr;
  }
  platform::MainQueue &queue;
  std::vector<std::string> keys; // each key a token was asked with
};

class SecretKeychainTest : public ::testing::Test {
protected:
  template <typename T, typename Call> T await(Call call) {
    std::optional<T> result;
    call([&](T value) { result = std::move(value); });
    EXPECT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }, 30));
    return result.value_or(T{});
  }
  std::optional<std::string> read() {
    return await<platform::KeychainRead>(
               [&](auto done) { ElevenLabsKey::read(keychain, done); })
        .secret;
  }
  bool save(const std::string &key) {
    return await<bool>(
        [&](auto done) { ElevenLabsKey::save(keychain, key, done); });
  }
  bool remove() {
    return await<bool>(
        [&](auto done) { ElevenLabsKey::remove(keychain, done); });
  }

  // The page's key messages over this keyring; each command sent and each
  // settings hint is recorded in `commands`.
  std::shared_ptr<ElevenLabsCredentials> makeCredentials() {
    return ElevenLabsCredentials::create(
        {.mainQueue = real.mainQueue,
         .log = real.log,
         .http = real.http,
         .keychain = real.keychain,
         .userDefaults = real.userDefaults},
        {[this](const json &c) { commands.push_back(c); },
         [this] {
           credentials->elevenKeyHint([this](const std::string &hint) {
             commands.push_back({{"hint", hint}});
           });
         }});
  }
  // Waits for `count` commands in all and hands them over.
  std::vector<json> awaitCommands(std::size_t count) {
    EXPECT_TRUE(
        spinMainLoopUntil([&] { return commands.size() >= count; }, 30));
    return std::exchange(commands, {});
  }

  GLibMainQueue mainQueue;
  FakeLog log;
  SecretKeychain keychain{mainQueue, log};
  AcceptingHttp http{mainQueue};
  FakePlatform fake;
  platform::Platform real = fake.withSwaps({.mainQueue = &mainQueue,
                                            .http = &http,
                                            .log = &log,
                                            .keychain = &keychain});
  std::vector<json> commands;
  std::shared_ptr<ElevenLabsCredentials> credentials;
};

} // namespace

TEST_F(SecretKeychainTest, SavingCreatesOneItemAndSavingAgainKeepsItsLabel) {
  EXPECT_TRUE(save("sk_first_1111"));
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Quorin - ElevenLabs API key");
  EXPECT_EQ(items[0].secret, "sk_first_1111");

  EXPECT_TRUE(save(" sk_second_2222 "));
  items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Quorin - ElevenLabs API key");
  // Stored as given, read back trimmed.
  EXPECT_EQ(items[0].secret, " sk_second_2222 ");
  EXPECT_EQ(read(), "sk_second_2222");
}

TEST_F(SecretKeychainTest, AnItemMadeElsewhereKeepsItsLabelWhenUpdated) {
  storeFromOutside("Stored by hand", "sk_old");
  EXPECT_EQ(read(), "sk_old");
  EXPECT_TRUE(save("sk_new_3333"));
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Stored by hand");
  EXPECT_EQ(items[0].secret, "sk_new_3333");
}

TEST_F(SecretKeychainTest, NothingOrOnlyWhiteSpaceReadsAsNone) {
  EXPECT_EQ(read(), std::nullopt);
  storeFromOutside("blank", "  \n\t ");
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(SecretKeychainTest, RemovingDeletesTheItemAndIsSilentWithoutOne) {
  EXPECT_TRUE(remove());
  EXPECT_TRUE(save("sk_1"));
  EXPECT_TRUE(remove());
  EXPECT_TRUE(itemsSeenFromOutside().empty());
  EXPECT_NE(shell(std::string("secret-tool lookup ") + kAttributes).status, 0);
  EXPECT_EQ(read(), std::nullopt);
}

// The page's key-save steps with the real keyring: a key the service
// accepts, while the keyring is locked and stays locked, answers "storage"
// and changes nothing; so does removing the key.
TEST_F(SecretKeychainTest, ALockedKeyringAnswersStorageAndKeepsTheOldKey) {
  credentials = makeCredentials();
  EXPECT_TRUE(save("sk_old_1111"));
  fake.userDefaults.set("quorin.voiceProvider", std::string("elevenlabs"));
  // The hint of the old key is read, cached and sent.
  credentials->elevenKeyHint([](const std::string &) {});
  awaitCommands(1);

  lockTheDefaultCollection();
  credentials->saveElevenKey("sk_new_2222");
  auto sent = awaitCommands(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (json{{"action", "elevenKey"}, {"state", "verifying"}}));
  EXPECT_EQ(sent[1], (json{{"action", "elevenKey"}, {"state", "storage"}}));
  EXPECT_EQ(sent[2], (json{{"hint", kBullets + "1111"}}));
  credentials->removeElevenKey();
  sent = awaitCommands(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (json{{"action", "elevenKey"}, {"state", "storage"}}));
  EXPECT_EQ(sent[1], (json{{"hint", kBullets + "1111"}}));
  EXPECT_EQ(fake.userDefaults.stringValue("quorin.voiceProvider"),
            "elevenlabs");
  // Locked, the keyring gives nothing away, and says it could not be read.
  auto locked = await<platform::KeychainRead>(
      [&](auto done) { ElevenLabsKey::read(keychain, done); });
  EXPECT_TRUE(locked.failed);
  EXPECT_EQ(locked.secret, std::nullopt);

  // Unlocked again (a new daemon on the same keyring file), the old key is
  // still the one stored.
  restartTheService();
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "sk_old_1111");
  for (const auto &line : log.debugLines)
    EXPECT_EQ(line.find("sk_"), std::string::npos) << line;
}

// The Secret Service goes away and comes back (gnome-keyring ended, then
// started again on the same keyring file) while the application runs. Meanwhile
// the settings answer at once, a token request answers "storage" and the key
// is shown neither as gone nor in full; once the service is back the key is
// read again, with no restart of the application.
TEST_F(SecretKeychainTest, TheServiceGoingAndComingBackLosesNothing) {
  EXPECT_TRUE(save("sk_kept_5555"));
  stopTheService();
  credentials = makeCredentials(); // nothing known of the key yet

  credentials->elevenKeyHint([&](const std::string &hint) {
    commands.push_back({{"shown", hint}});
  });
  ASSERT_EQ(commands.size(), 1u); // answered at once
  EXPECT_EQ(commands[0], (json{{"shown", ""}}));
  commands.clear();
  credentials->requestElevenToken("r-1");
  auto sent = awaitCommands(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json{{"action", "elevenToken"},
                           {"reqId", "r-1"},
                           {"ok", false},
                           {"error", "storage"}}));
  EXPECT_TRUE(http.keys.empty());

  restartTheService();
  credentials->elevenKeyHint([](const std::string &) {});
  EXPECT_EQ(awaitCommands(1),
            (std::vector<json>{{{"hint", kBullets + "5555"}}}));
  credentials->requestElevenToken("r-2");
  sent = awaitCommands(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["ok"], true);
  EXPECT_EQ(http.keys, std::vector<std::string>{"sk_kept_5555"});
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "sk_kept_5555");
  for (const auto &command : commands)
    EXPECT_EQ(command.dump().find("sk_"), std::string::npos);
}

// An unlock prompt the user leaves up: each call, reads among the writes,
// is answered as refused at its own bound, none after waiting out another
// call's; the prompts are dismissed, and what was stored is kept.
TEST_F(SecretKeychainTest, AnUnansweredPromptHoldsNoCallPastItsBound) {
  EXPECT_TRUE(save("sk_old_1111"));
  PromptLeftUp prompt;
  ASSERT_FALSE(prompt.pid.empty());
  lockTheDefaultCollection();

  constexpr double kBound = 1.5;
  SecretKeychain bounded{mainQueue, log, kBound};
  const platform::KeychainItem &item = ElevenLabsKey::item();
  std::vector<std::string> answers;
  auto start = std::chrono::steady_clock::now();
  bounded.storeSecret(item, "sk_new_2222", "label", [&](bool stored) {
    answers.push_back(stored ? "stored" : "not stored");
  });
  bounded.copySecret(item, [&](platform::KeychainRead read) {
    answers.push_back(read.failed ? "read failed" : "read");
  });
  bounded.deleteItems(item, [&](bool removed) {
    answers.push_back(removed ? "removed" : "not removed");
  });
  bounded.copySecret(item, [&](platform::KeychainRead read) {
    answers.push_back(read.failed ? "read failed" : "read");
  });
  ASSERT_TRUE(spinMainLoopUntil([&] { return answers.size() == 4; }, 10));
  double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_LT(waited, kBound + 1);
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"not removed", "not stored",
                                               "read failed", "read failed"}));
  std::size_t abandoned = 0;
  for (const auto &line : log.lines)
    abandoned += line.find("no answer within") != std::string::npos;
  EXPECT_GE(abandoned, 2u);

  restartTheService();
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "sk_old_1111");
}
