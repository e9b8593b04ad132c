#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/JsonUserDefaults.h"

namespace fs = std::filesystem;
using platform::DefaultsValue;
using platform::linux_impl::JsonUserDefaults;

namespace {

struct DefaultsFixture : ::testing::Test {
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
  std::string readFile() {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

} // namespace

TEST_F(DefaultsFixture,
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

TEST_F(DefaultsFixture, SeesChangesMadeByAnotherProgram) {
  JsonUserDefaults defaults(path);
  defaults.set("quorin.replyPeek", true);
  writeFile(R"({"quorin.replyPeek": false, "quorin.defaultBot": "scout"})");
  EXPECT_EQ(defaults.boolValue("quorin.replyPeek"), false);
  EXPECT_EQ(defaults.stringValue("quorin.defaultBot"), "scout");
  defaults.set("quorin.sounds", true);
  auto saved = nlohmann::json::parse(readFile());
  EXPECT_EQ(saved["quorin.defaultBot"], "scout")
      << "the other program's value survives our write";
}

TEST_F(DefaultsFixture, AnUnreadableFileIsKeptAsideNotOverwritten) {
  writeFile("{ this is not json");
  JsonUserDefaults defaults(path);
  EXPECT_FALSE(defaults.value("quorin.sounds"));
  defaults.set("quorin.sounds", true);
  std::ifstream kept(path + ".unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
            "{ this is not json");
  EXPECT_EQ(JsonUserDefaults(path).boolValue("quorin.sounds"), true);
}

TEST(JsonUserDefaultsPath, FollowsXdgConfigHome) {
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
