#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/JsonUserDefaults.h"
#include "support/Mutator.h"

// Bounded mutation runs with fixed seeds over the settings store's parser
// and over whole settings files: whatever is on disk, the store neither
// crashes nor throws, answers with stored values or defaults, and writes a
// file it can read back.

namespace fs = std::filesystem;
using platform::linux_impl::JsonUserDefaults;

namespace {

constexpr int kParserRuns = 20000;
constexpr int kFileRuns = 400;
// Each run stops early rather than take longer than this.
constexpr auto kBudget = std::chrono::seconds(20);

const std::string kSettings = R"({
  "quorin.autoUpdate": true,
  "quorin.lastUpdateCheck": 1765000000.25,
  "quorin.defaultBot": "scout",
  "quorin.display": "auto",
  "another.program": {"list": [1, 2.5e3, null, "x\u00e9"], "on": false}
})";

const std::vector<std::string> kTokens = {"\"",
                                          "{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "\\",
                                          "\\u",
                                          "\\ud800",
                                          "\\udc00",
                                          "null",
                                          "true",
                                          "false",
                                          "-",
                                          "0",
                                          "-0",
                                          "1e999",
                                          "1.7976931348623157e309",
                                          "18446744073709551616",
                                          "\"quorin.autoUpdate\":",
                                          std::string(1, '\0'),
                                          "\xFF",
                                          "\xC3",
                                          "\xE2\x80\x94",
                                          "\xEF\xBB\xBF",
                                          std::string(40, '['),
                                          std::string(40, '{') + "\"a\":",
                                          "/*",
                                          "//",
                                          "\r\n",
                                          "\t"};

bool withinDepth(const nlohmann::json &value, int depth) {
  if (depth > JsonUserDefaults::deepestNesting)
    return false;
  if (value.is_structured())
    for (const auto &item : value)
      if (!withinDepth(item, depth + 1))
        return false;
  return true;
}

} // namespace

TEST(JsonUserDefaultsFuzzTest, TheParserAcceptsOnlyObjectsOfSaneDepth) {
  Mutator mutator(0x5e771, kTokens);
  auto deadline = std::chrono::steady_clock::now() + kBudget;
  int objects = 0, refused = 0;
  for (int i = 0;
       i < kParserRuns && std::chrono::steady_clock::now() < deadline; ++i) {
    std::string text = mutator.mutate(kSettings);
    std::optional<nlohmann::json> parsed;
    ASSERT_NO_THROW(parsed = JsonUserDefaults::parseSettings(text))
        << ::testing::PrintToString(text);
    if (!parsed) {
      ++refused;
      continue;
    }
    ++objects;
    ASSERT_TRUE(parsed->is_object());
    ASSERT_TRUE(withinDepth(*parsed, 0));
    // What was read can always be written out again.
    ASSERT_NO_THROW(JsonUserDefaults::parseSettings(parsed->dump(2)));
  }
  EXPECT_GT(objects, 0);
  EXPECT_GT(refused, 0);
}

TEST(JsonUserDefaultsFuzzTest, AnyFileLeavesAWorkingStore) {
  char name[] = "/tmp/zarvo-settings-fuzz-XXXXXX";
  fs::path dir = mkdtemp(name);
  std::string path = (dir / "defaults.json").string();
  Mutator mutator(0x5e772, kTokens);
  auto deadline = std::chrono::steady_clock::now() + kBudget;
  for (int i = 0; i < kFileRuns && std::chrono::steady_clock::now() < deadline;
       ++i) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string text = mutator.mutate(kSettings);
    std::ofstream(path, std::ios::binary) << text;
    SCOPED_TRACE(::testing::PrintToString(text));

    JsonUserDefaults defaults(path);
    defaults.registerDefaults({{"quorin.autoUpdate", false}});
    ASSERT_NO_THROW(defaults.value("quorin.defaultBot"));
    // Stored or registered, there always is a value.
    ASSERT_TRUE(defaults.value("quorin.autoUpdate"));
    defaults.set("quorin.sounds", true);
    JsonUserDefaults reread(path);
    ASSERT_EQ(reread.boolValue("quorin.sounds"), true);
  }
  fs::remove_all(dir);
}
