#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/linux/JsonUserDefaults.h"

namespace fs = std::filesystem;
using platform::DefaultsValue;
using platform::linux_impl::JsonUserDefaults;

namespace {

struct JsonUserDefaultsTest : ::testing::Test {
  fs::path dir;
  std::string path;
  void SetUp() override {
    char name[] = "/tmp/zarvo-defaults-XXXXXX";
    dir = mkdtemp(name);
    path = (dir / "app.quorin.razod" / "defaults.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void writeFile(const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // Runs the main loop, where the file watch reports, until `seen` holds or
  // five seconds have passed.
  bool runMainLoopUntil(const std::function<bool()> &seen) {
    bool late = false;
    guint deadline = g_timeout_add(
        5000,
        +[](gpointer late) {
          *static_cast<bool *>(late) = true;
          return G_SOURCE_REMOVE;
        },
        &late);
    while (!seen() && !late)
      g_main_context_iteration(nullptr, TRUE);
    if (!late)
      g_source_remove(deadline);
    return !late;
  }
  std::string readFile() {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

} // namespace

TEST_F(JsonUserDefaultsTest,
       KeepsTypesAcrossInstancesAndPrefersStoredOverRegistered) {
  {
    JsonUserDefaults defaults(path);
    defaults.registerDefaults(
        {{"quorin.sounds", true}, {"quorin.display", std::string("auto")}});
    EXPECT_EQ(defaults.boolValue("quorin.sounds"), true);
    EXPECT_FALSE(fs::exists(path)) << "registered defaults are never written";
    defaults.set("quorin.sounds", false);
    defaults.set("quorin.lastUpdateCheck", 1765000000.25);
    defaults.set("quorin.voiceProvider", std::string("elevenlabs"));
  }
  JsonUserDefaults reopened(path);
  reopened.registerDefaults({{"quorin.sounds", true}});
  EXPECT_EQ(reopened.boolValue("quorin.sounds"), false);
  EXPECT_EQ(reopened.doubleValue("quorin.lastUpdateCheck"), 1765000000.25);
  EXPECT_EQ(reopened.stringValue("quorin.voiceProvider"), "elevenlabs");
  EXPECT_FALSE(reopened.stringValue("quorin.sounds"))
      << "a bool is not a string";
  EXPECT_FALSE(reopened.value("quorin.missing"));
  reopened.remove("quorin.sounds");
  EXPECT_EQ(reopened.boolValue("quorin.sounds"), true)
      << "back to the registered default";

  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (auto &entry : fs::directory_iterator(fs::path(path).parent_path()))
    EXPECT_EQ(entry.path().filename(), "defaults.json")
        << "no temporary file is left";
}

TEST_F(JsonUserDefaultsTest, SeesChangesMadeByAnotherProgram) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> write;
  };
  const Case cases[] = {
      {"written in place",
       [this](const std::string &text) { writeFile(text); }},
      {"replaced by a rename",
       [this](const std::string &text) {
         std::ofstream(path + ".other") << text;
         fs::rename(path + ".other", path);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "app.quorin.razod");
    JsonUserDefaults defaults(path);
    defaults.set("quorin.replyPeek", true);
    EXPECT_EQ(defaults.boolValue("quorin.replyPeek"), true);
    c.write(R"({"quorin.replyPeek": false, "quorin.defaultBot": "scout"})");
    EXPECT_TRUE(runMainLoopUntil([&] {
      return defaults.boolValue("quorin.replyPeek") == false;
    })) << "the watch reports the other program's write";
    EXPECT_EQ(defaults.stringValue("quorin.defaultBot"), "scout");

    // A write looks at the file itself, main loop or not.
    writeFile(R"({"quorin.defaultBot": "atlas"})");
    defaults.set("quorin.sounds", true);
    auto saved = nlohmann::json::parse(readFile());
    EXPECT_EQ(saved["quorin.defaultBot"], "atlas")
        << "the other program's value survives our write";
  }
}

TEST_F(JsonUserDefaultsTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
  writeFile("{ this is not json");
  JsonUserDefaults defaults(path);
  EXPECT_FALSE(defaults.value("quorin.sounds"));
  defaults.set("quorin.sounds", true);
  std::ifstream kept(path + ".unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
            "{ this is not json");
  EXPECT_EQ(JsonUserDefaults(path).boolValue("quorin.sounds"), true);
}

TEST_F(JsonUserDefaultsTest,
       AnythingUnusableAtThePathMeansDefaultsAndIsKeptAside) {
  const std::string deep = R"({"quorin.sounds": false, "x": )" +
                           std::string(20000, '[') + std::string(20000, ']') +
                           "}";
  const std::string huge = R"({"quorin.sounds": false, "x": ")" +
                           std::string(JsonUserDefaults::largestFile, 'x') +
                           "\"}";
  struct Case {
    const char *name;
    std::function<void()> make;
    std::function<void(const fs::path &)> check;
  };
  auto sameText = [this](const std::string &text) {
    return [text](const fs::path &kept) {
      std::ifstream in(kept);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == text);
    };
  };
  const Case cases[] = {
      {"a directory",
       [this] {
         fs::create_directories(path);
         std::ofstream(path + "/inside") << "mine";
       },
       [](const fs::path &kept) {
         EXPECT_TRUE(fs::is_directory(kept));
         EXPECT_TRUE(fs::exists(kept / "inside"));
       }},
      {"valid JSON nested 20,000 deep", [&] { writeFile(deep); },
       sameText(deep)},
      {"valid JSON larger than any settings file", [&] { writeFile(huge); },
       sameText(huge)},
      {"a named pipe",
       [this] {
         fs::create_directories(fs::path(path).parent_path());
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       [](const fs::path &kept) { EXPECT_TRUE(fs::is_fifo(kept)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "app.quorin.razod");
    c.make();
    auto started = std::chrono::steady_clock::now();
    JsonUserDefaults defaults(path);
    defaults.registerDefaults({{"quorin.sounds", true}});
    EXPECT_EQ(defaults.boolValue("quorin.sounds"), true) << "the default";
    defaults.set("quorin.lastUpdateCheck", 1765000000.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(2));

    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_LT(fs::file_size(path), 200u) << "only the one value was written";
    EXPECT_EQ(JsonUserDefaults(path).doubleValue("quorin.lastUpdateCheck"),
              1765000000.0);
    c.check(path + ".unreadable");
  }
}

TEST_F(JsonUserDefaultsTest, EveryUnreadableFileIsKeptUnderANameOfItsOwn) {
  for (const char *text : {"first broken", "second broken", "third broken"}) {
    writeFile(text);
    JsonUserDefaults defaults(path);
    defaults.set("quorin.sounds", true);
  }
  auto kept = [this](const std::string &suffix) {
    std::ifstream in(path + suffix);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(kept(".unreadable"), "first broken");
  EXPECT_EQ(kept(".unreadable-2"), "second broken");
  EXPECT_EQ(kept(".unreadable-3"), "third broken");
  EXPECT_EQ(JsonUserDefaults(path).boolValue("quorin.sounds"), true);
}

TEST_F(JsonUserDefaultsTest, OnlyTheNewestKeptAsideCopiesStayAndWritesGoOn) {
  // Broken files written one after another, each older than the next.
  const int written = JsonUserDefaults::keptAside + 5;
  for (int i = 0; i < written; ++i) {
    writeFile("broken " + std::to_string(i));
    fs::last_write_time(path, fs::file_time_type::clock::now() -
                                  std::chrono::hours(written - i));
    JsonUserDefaults defaults(path);
    ASSERT_TRUE(defaults.set("quorin.sounds", i % 2 == 0)) << i;
  }
  std::set<std::string> kept;
  for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path()))
    if (entry.path().filename() != "defaults.json") {
      std::ifstream in(entry.path());
      kept.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  std::set<std::string> newest;
  for (int i = written - JsonUserDefaults::keptAside; i < written; ++i)
    newest.insert("broken " + std::to_string(i));
  EXPECT_EQ(kept, newest);
  EXPECT_EQ(JsonUserDefaults(path).boolValue("quorin.sounds"),
            (written - 1) % 2 == 0);
}

TEST_F(JsonUserDefaultsTest,
       AChangeThatCannotBeWrittenIsNeitherReportedNorKept) {
  JsonUserDefaults defaults(path);
  ASSERT_TRUE(defaults.set("quorin.defaultBot", std::string("scout")));

  // Writes fail as on a full disk (root ignores permissions): no file may
  // grow past a few bytes. Nothing is asserted while the limit holds.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit tiny{2, before.rlim_max};
  setrlimit(RLIMIT_FSIZE, &tiny);
  bool changed = defaults.set("quorin.defaultBot", std::string("atlas"));
  bool added = defaults.set("quorin.sounds", true);
  bool removed = defaults.remove("quorin.defaultBot");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(changed);
  EXPECT_FALSE(added);
  EXPECT_FALSE(removed);
  EXPECT_EQ(defaults.stringValue("quorin.defaultBot"), "scout");
  EXPECT_FALSE(defaults.value("quorin.sounds"));
  EXPECT_EQ(JsonUserDefaults(path).stringValue("quorin.defaultBot"), "scout");
  auto left = fs::directory_iterator(fs::path(path).parent_path());
  EXPECT_EQ(std::distance(left, fs::directory_iterator()), 1)
      << "no temporary file is left";
}

TEST(JsonUserDefaultsPathTest, FollowsXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(JsonUserDefaults::defaultPath("app.quorin.razod", "/home/u"),
            "/xdg/config/app.quorin.razod/defaults.json");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(JsonUserDefaults::defaultPath("app.quorin.razod", "/home/u"),
            "/home/u/.config/app.quorin.razod/defaults.json");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(JsonUserDefaults::defaultPath("app.quorin.razod", "/home/u"),
            "/home/u/.config/app.quorin.razod/defaults.json");
}
