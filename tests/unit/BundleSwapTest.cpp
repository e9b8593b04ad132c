#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "support/FakePlatform.h"
#include "update/BundleSwap.h"

// The swap of a staged bundle into the running bundle's place, interrupted
// at every change it makes, as a killed process would leave it, and then
// finished by the installer's next run.

namespace {

constexpr const char *kApp = "/Applications/Quorin.app";
constexpr const char *kStaged = "/Applications/.Quorin-update.app";
constexpr const char *kBackup = "/Applications/.Quorin-previous.app";

struct Killed {};

class BundleSwapTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    files.exchangeSupported = GetParam();
    addBundle(kApp, "old binary");
    addBundle(kStaged, "new binary");
  }

  void addBundle(const std::string &path, const std::string &binary) {
    files.addFile(path + "/Contents/Info.plist", "{}");
    files.addFile(path + "/Contents/MacOS/Quorin", binary, 0755);
  }

  // The binary of a whole bundle at `path`, or nothing.
  std::optional<std::string> bundleAt(const std::string &path) {
    auto binary = files.nodes.find(path + "/Contents/MacOS/Quorin");
    if (binary == files.nodes.end() ||
        !files.exists(path + "/Contents/Info.plist"))
      return std::nullopt;
    return binary->second.contents;
  }

  // Makes the `count`-th change from now the last one.
  void killAfter(int count) {
    files.afterChange = [this, count]() mutable {
      if (--count == 0) {
        files.afterChange = nullptr;
        throw Killed{};
      }
    };
  }

  FakeFiles files;
};

} // namespace

TEST_P(BundleSwapTest, InstallsAndLeavesNoHiddenCopy) {
  EXPECT_TRUE(BundleSwap::install(files, kApp, kStaged, kBackup));
  EXPECT_EQ(bundleAt(kApp), "new binary");
  EXPECT_FALSE(files.exists(kStaged));
  EXPECT_FALSE(files.exists(kBackup));
}

TEST_P(BundleSwapTest, AFailedSwapKeepsTheOldAppAndRemovesTheStagedCopy) {
  files.failingMoves.insert({kApp, kStaged});
  files.failingMoves.insert({kStaged, kApp});
  EXPECT_FALSE(BundleSwap::install(files, kApp, kStaged, kBackup));
  EXPECT_EQ(bundleAt(kApp), "old binary");
  EXPECT_FALSE(files.exists(kStaged));
  EXPECT_FALSE(files.exists(kBackup));
}

TEST_P(BundleSwapTest, KilledAtAnyChangeAWholeAppIsLeft) {
  int changes = 0;
  files.afterChange = [&] { ++changes; };
  BundleSwap::install(files, kApp, kStaged, kBackup);
  ASSERT_GT(changes, 1);

  for (int kill = 1; kill <= changes; ++kill) {
    SCOPED_TRACE("killed after change " + std::to_string(kill));
    files = FakeFiles();
    SetUp();
    killAfter(kill);
    EXPECT_THROW(BundleSwap::install(files, kApp, kStaged, kBackup), Killed);
    if (GetParam()) {
      // No moment leaves the app's path without a whole bundle.
      EXPECT_TRUE(bundleAt(kApp));
    } else {
      // Only the moment between the two renames does, and then the old
      // bundle is whole at the backup path, where the installer takes it
      // back from.
      EXPECT_TRUE(bundleAt(kApp) || bundleAt(kBackup) == "old binary");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, BundleSwapTest, ::testing::Bool(),
                         [](const auto &info) {
                           return info.param ? "WithExchange"
                                             : "WithoutExchange";
                         });
