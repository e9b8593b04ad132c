#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "TempTree.h"
#include "update/InstallerScript.h"

// The installer script run by /bin/sh for real: it waits for the process it
// replaces, swaps the bundles, waits for running copies of the bundle and
// starts the app at the running path.

namespace fs = std::filesystem;

extern char **environ;

namespace {

constexpr const char *kIdentifier = "app.test.installer";

pid_t start(std::vector<std::string> argv) {
  std::vector<char *> pointers;
  for (auto &word : argv)
    pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  return pid;
}

// Reaps `pid` on a thread of its own, so that it never lingers as a zombie.
class Reaped {
public:
  explicit Reaped(pid_t pid)
      : thread_([pid, this] {
          waitpid(pid, nullptr, 0);
          done_ = true;
        }) {}
  ~Reaped() { thread_.join(); }
  bool done() const { return done_; }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

bool waitUntil(const std::function<bool()> &condition, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(int(seconds * 1000));
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class InstallerScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    makeApp("Quorin.app", "old");
    makeApp(".Quorin-update.app", "new");
  }

  // A bundle whose executable writes `word` to the file "launched". The app
  // runs detached from the installer, so the file appears whole (written
  // aside, then renamed) and never half-written to a test that looks early.
  void makeApp(const std::string &name, const std::string &word) {
    tree.makeBundle(name, kIdentifier, "1", "1");
    std::string launched = "'" + tree.path("launched") + "'";
    tree.write(name + "/Contents/MacOS/Quorin",
               "#!/bin/sh\necho " + word + " \"$@\" >" + launched +
                   ".part && mv " + launched + ".part " + launched + "\n",
               0755);
  }

  // Runs the installer to its end; the app it starts stays behind.
  void runInstaller(pid_t waitingFor, const std::string &staged) {
    pid_t installer =
        start({"/bin/sh", "-c", installerScript, "quorin-updater",
               std::to_string(waitingFor), tree.path("Quorin.app"), staged,
               tree.path(".Quorin-previous.app"), kIdentifier});
    ASSERT_GT(installer, 0);
    int status = 0;
    waitpid(installer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
  }

  std::string launched() {
    waitUntil([&] { return fs::exists(tree.path("launched")); });
    return tree.read("launched");
  }

  TempTree tree;
};

} // namespace

TEST_F(InstallerScriptTest, WaitsForTheOldProcessThenSwapsAndStartsTheNewApp) {
  pid_t old = start({"/bin/sleep", "0.5"});
  Reaped reaper(old);
  runInstaller(old, tree.path(".Quorin-update.app"));
  EXPECT_TRUE(reaper.done()) << "swapped before the old process ended";
  EXPECT_EQ(launched(), "new\n");
  EXPECT_NE(tree.read("Quorin.app/Contents/MacOS/Quorin").find("echo new"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(tree.path(".Quorin-update.app")));
  EXPECT_FALSE(fs::exists(tree.path(".Quorin-previous.app")));
}

TEST_F(InstallerScriptTest, AFailedSecondMovePutsTheOldAppBack) {
  runInstaller(2147483632, tree.path("missing.app"));
  EXPECT_EQ(launched(), "old\n");
  EXPECT_TRUE(fs::exists(tree.path("Quorin.app/Contents/Info.plist")));
  EXPECT_FALSE(fs::exists(tree.path(".Quorin-previous.app")));
}

TEST_F(InstallerScriptTest, WithNothingStagedItOnlyReopensTheApp) {
  runInstaller(2147483632, "");
  EXPECT_EQ(launched(), "old\n");
  EXPECT_TRUE(fs::exists(tree.path(".Quorin-update.app")));
}

TEST_F(InstallerScriptTest, WaitsWhileACopyWithTheIdentifierStillRuns) {
  tree.makeBundle("Running.app", kIdentifier, "1", "1");
  std::string sleeper = tree.path("Running.app/Contents/MacOS/Quorin");
  fs::copy_file("/bin/sleep", sleeper, fs::copy_options::overwrite_existing);
  pid_t running = start({sleeper, "1.5"});
  Reaped reaper(running);
  // Not detached: the test follows the script while the copy runs.
  pid_t installer = start({"/bin/sh", "-c", installerScript, "quorin-updater",
                           "2147483632", tree.path("Quorin.app"), "",
                           tree.path(".Quorin-previous.app"), kIdentifier});
  while (!reaper.done()) {
    EXPECT_FALSE(fs::exists(tree.path("launched")))
        << "opened while a copy still ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  waitpid(installer, nullptr, 0);
  EXPECT_EQ(launched(), "old\n");
}
