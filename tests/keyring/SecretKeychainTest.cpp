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

// A service that accepts every key.
struct AcceptingHttp : platform::Http {
  explicit AcceptingHttp(platform::MainQueue &queue) : queue(queue) {}
  void send(platform::HttpRequest,
            std::function<void(platform::HttpResponse)> done) override {
    queue.async([done] { done({200, R"({"token":"tok_1"})", ""}); });
  }
  std::shared_ptr<platform::DownloadTask>
  download(platform::HttpRequest,
           std::function<void(platform::DownloadResult)>) override {
    return nullptr;
  }
  platform::MainQueue &queue;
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
    return await<std::optional<std::string>>(
        [&](auto done) { ElevenLabsKey::read(keychain, done); });
  }
  bool save(const std::string &key) {
    return await<bool>(
        [&](auto done) { ElevenLabsKey::save(keychain, key, done); });
  }
  void remove() {
    bool done = false;
    ElevenLabsKey::remove(keychain, [&] { done = true; });
    EXPECT_TRUE(spinMainLoopUntil([&] { return done; }, 30));
  }

  GLibMainQueue mainQueue;
  FakeLog log;
  SecretKeychain keychain{mainQueue, log};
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
  remove();
  EXPECT_TRUE(save("sk_1"));
  remove();
  EXPECT_TRUE(itemsSeenFromOutside().empty());
  EXPECT_NE(shell(std::string("secret-tool lookup ") + kAttributes).status, 0);
  EXPECT_EQ(read(), std::nullopt);
}

// The page's key-save steps with the real keyring: a key the service
// accepts, while the keyring is locked and stays locked, answers "storage"
// and changes nothing.
TEST_F(SecretKeychainTest, ALockedKeyringAnswersStorageAndKeepsTheOldKey) {
  AcceptingHttp http{mainQueue};
  FakePlatform fake;
  platform::Platform real = fake.withSwaps({.mainQueue = &mainQueue,
                                            .http = &http,
                                            .log = &log,
                                            .keychain = &keychain});
  std::vector<json> commands;
  std::shared_ptr<ElevenLabsCredentials> credentials;
  credentials = ElevenLabsCredentials::create(
      real, {[&](const json &c) { commands.push_back(c); },
             [&] {
               credentials->elevenKeyHint([&](const std::string &hint) {
                 commands.push_back({{"hint", hint}});
               });
             }});

  EXPECT_TRUE(save("sk_old_1111"));
  fake.userDefaults.set("quorin.voiceProvider", std::string("elevenlabs"));
  // The hint of the old key is read, cached and sent.
  credentials->elevenKeyHint([](const std::string &) {});
  ASSERT_TRUE(spinMainLoopUntil([&] { return commands.size() == 1; }, 30));
  commands.clear();

  lockTheDefaultCollection();
  credentials->saveElevenKey("sk_new_2222");
  ASSERT_TRUE(spinMainLoopUntil([&] { return commands.size() == 3; }, 30));
  EXPECT_EQ(commands[0],
            (json{{"action", "elevenKey"}, {"state", "verifying"}}));
  EXPECT_EQ(commands[1], (json{{"action", "elevenKey"}, {"state", "storage"}}));
  EXPECT_EQ(commands[2], (json{{"hint", kBullets + "1111"}}));
  EXPECT_EQ(fake.userDefaults.stringValue("quorin.voiceProvider"),
            "elevenlabs");
  // Locked, the keyring gives nothing away.
  EXPECT_EQ(read(), std::nullopt);

  // Unlocked again (a new daemon on the same keyring file), the old key is
  // still the one stored.
  ASSERT_EQ(shell("printf pw | gnome-keyring-daemon --replace --unlock "
                  "--components=secrets >/dev/null 2>&1; sleep 0.5")
                .status,
            0);
  auto items = itemsSeenFromOutside();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, "sk_old_1111");
  for (const auto &line : log.debugLines)
    EXPECT_EQ(line.find("sk_"), std::string::npos) << line;
}
