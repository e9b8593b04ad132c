#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempTree.h"
#include "platform/linux/PosixFiles.h"
#include "update/BundleSwap.h"
#include "update/InstallerScript.h"

// The installer script run by /bin/sh for real: it waits for the process it
// replaces, has the built executable swap the bundles, waits for copies
// still running from the app's path and starts the app at that path.

namespace fs = std::filesystem;

extern char **environ;

namespace {

constexpr const char *kIdentifier = "app.test.installer";
constexpr const char *kProgram = QUORIN_EXECUTABLE;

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

  std::vector<std::string>
  installer(pid_t waitingFor, const std::string &staged,
            const std::string &script = installerScript) {
    return {"/bin/sh",
            "-c",
            script,
            "quorin-updater",
            std::to_string(waitingFor),
            tree.path("Quorin.app"),
            staged,
            tree.path(".Quorin-previous.app"),
            kProgram};
  }

  // Runs the installer to its end; the app it starts stays behind.
  void runInstaller(pid_t waitingFor, const std::string &staged) {
    pid_t installer = start(this->installer(waitingFor, staged));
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

TEST_F(InstallerScriptTest, AFailedSwapReopensTheOldAppSayingSo) {
  runInstaller(2147483632, tree.path("missing.app"));
  EXPECT_EQ(launched(), "old --quorin-update-failed\n");
  EXPECT_TRUE(fs::exists(tree.path("Quorin.app/Contents/Info.plist")));
  EXPECT_FALSE(fs::exists(tree.path(".Quorin-previous.app")));
}

TEST_F(InstallerScriptTest, WithNothingStagedItOnlyReopensTheApp) {
  runInstaller(2147483632, "");
  EXPECT_EQ(launched(), "old\n");
  EXPECT_TRUE(fs::exists(tree.path(".Quorin-update.app")));
}

TEST_F(InstallerScriptTest, WaitsOnlyForACopyRunningFromTheAppsPath) {
  // The same bundle in another folder (or another user's copy) runs on;
  // waiting for it would take the wait's whole 10 s bound.
  tree.makeBundle("Elsewhere/Quorin.app", kIdentifier, "1", "1");
  std::string elsewhere =
      tree.path("Elsewhere/Quorin.app/Contents/MacOS/Quorin");
  fs::copy_file("/bin/sleep", elsewhere, fs::copy_options::overwrite_existing);
  pid_t other = start({elsewhere, "30"});
  auto started = std::chrono::steady_clock::now();
  runInstaller(2147483632, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(5));
  EXPECT_EQ(launched(), "old\n");
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  // A copy from the app's own path is waited for.
  std::string own = tree.path("Quorin.app/Contents/MacOS/Quorin");
  fs::copy_file("/bin/sleep", own, fs::copy_options::overwrite_existing);
  pid_t running = start({own, "1.5"});
  Reaped reaper(running);
  // Not detached: the test follows the script while the copy runs.
  pid_t installer = start(this->installer(2147483632, ""));
  bool endedEarly = false;
  while (!reaper.done() && !endedEarly) {
    endedEarly = waitpid(installer, nullptr, WNOHANG) == installer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(endedEarly) << "opened while a copy ran from the app's path";
  if (!endedEarly)
    waitpid(installer, nullptr, 0);
}

TEST_F(InstallerScriptTest, KilledBetweenAnyTwoStepsItLeavesAnAppThatStarts) {
  // Each line of the script is one step; the script cut after any of them
  // is the installer killed there.
  std::vector<std::string> steps;
  std::string script = installerScript;
  for (std::size_t start = 0; start <= script.size();) {
    std::size_t end = std::min(script.find('\n', start), script.size());
    steps.push_back(script.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t count = 0; count <= steps.size(); ++count) {
    SCOPED_TRACE("killed after step " + std::to_string(count));
    fs::remove_all(tree.path("Quorin.app"));
    fs::remove_all(tree.path(".Quorin-update.app"));
    fs::remove_all(tree.path(".Quorin-previous.app"));
    fs::remove(tree.path("launched"));
    SetUp();
    std::string cut;
    for (std::size_t i = 0; i < count; ++i)
      cut += steps[i] + "\n";
    // The last step starts the app; the check below starts it otherwise.
    pid_t installer = start(this->installer(
        2147483632, tree.path(".Quorin-update.app"), cut + ":"));
    waitpid(installer, nullptr, 0);
    if (count < steps.size()) {
      pid_t app = start({tree.path("Quorin.app/Contents/MacOS/Quorin")});
      waitpid(app, nullptr, 0);
    }
    EXPECT_EQ(launched(), count < 2 ? "old\n" : "new\n");
  }
}

TEST_F(InstallerScriptTest, PutsBackAnAppLeftOnlyAtTheBackupPath) {
  // A swap killed between its two renames.
  fs::rename(tree.path("Quorin.app"), tree.path(".Quorin-previous.app"));
  runInstaller(2147483632, "");
  EXPECT_EQ(launched(), "old\n");
  EXPECT_FALSE(fs::exists(tree.path(".Quorin-previous.app")));
}

namespace {

// Real renames and removals on real folders by a process that kills itself
// with SIGKILL before its change number `killAt`; without `exchange` it
// reports no atomic exchange, as some file systems do.
class DyingFiles : public platform::linux_impl::PosixFiles {
public:
  DyingFiles(int killAt, bool exchange)
      : killAt_(killAt), exchange_(exchange) {}

  bool moveItem(const std::string &from, const std::string &to) override {
    change();
    return PosixFiles::moveItem(from, to);
  }
  platform::Exchange exchangeItems(const std::string &a,
                                   const std::string &b) override {
    if (!exchange_)
      return platform::Exchange::unsupported;
    change();
    return PosixFiles::exchangeItems(a, b);
  }
  bool removeItem(const std::string &path) override {
    change();
    return PosixFiles::removeItem(path);
  }

private:
  void change() {
    if (changes_++ == killAt_)
      raise(SIGKILL);
  }

  int killAt_;
  bool exchange_;
  int changes_ = 0;
};

} // namespace

TEST_F(InstallerScriptTest, TheSwapKilledAtAnyChangeLeavesAnAppThatStarts) {
  for (bool exchange : {true, false}) {
    bool finished = false;
    for (int killAt = 0; !finished; ++killAt) {
      SCOPED_TRACE((exchange ? "with an exchange, killed at change "
                             : "without an exchange, killed at change ") +
                   std::to_string(killAt));
      fs::remove_all(tree.path("Quorin.app"));
      fs::remove_all(tree.path(".Quorin-update.app"));
      fs::remove_all(tree.path(".Quorin-previous.app"));
      fs::remove(tree.path("launched"));
      SetUp();
      pid_t swapper = fork();
      ASSERT_GE(swapper, 0);
      if (swapper == 0) {
        DyingFiles files(killAt, exchange);
        _exit(BundleSwap::install(files, tree.path("Quorin.app"),
                                  tree.path(".Quorin-update.app"),
                                  tree.path(".Quorin-previous.app"))
                  ? 0
                  : 1);
      }
      int status = 0;
      waitpid(swapper, &status, 0);
      finished = WIFEXITED(status);
      ASSERT_TRUE(finished || WTERMSIG(status) == SIGKILL);
      if (exchange) {
        // One atomic exchange: a whole app is at its path at every moment.
        ASSERT_TRUE(fs::exists(tree.path("Quorin.app/Contents/MacOS/Quorin")));
      }
      // The installer's recovery, with nothing staged, then the app starts.
      runInstaller(2147483632, "");
      std::string word = launched();
      EXPECT_TRUE(word == "old\n" || word == "new\n") << word;
      if (finished) {
        EXPECT_EQ(word, "new\n");
        EXPECT_FALSE(fs::exists(tree.path(".Quorin-previous.app")));
      }
    }
  }
}

TEST_F(InstallerScriptTest, TheRunningAppsSwapKilledAtAnyChangeStartsAgain) {
  // An installed copy: the launcher at bin/quorin starts lib/quorin's app.
  // The running app swaps the way installAndRelaunch does; killed at any
  // change, the next start through the launcher finds a whole app.
  const std::string lib = "lib/quorin/";
  fs::create_directories(tree.path("bin"));
  fs::copy_file(QUORIN_LAUNCHER, tree.path("bin/quorin"));
  for (bool exchange : {true, false}) {
    bool finished = false;
    for (int killAt = 0; !finished; ++killAt) {
      SCOPED_TRACE((exchange ? "with an exchange, killed at change "
                             : "without an exchange, killed at change ") +
                   std::to_string(killAt));
      fs::remove_all(tree.path("lib"));
      fs::remove(tree.path("launched"));
      makeApp(lib + "Quorin.app", "old");
      makeApp(lib + ".Quorin-update.app", "new");
      makeApp(lib + ".Quorin-previous.app", "older");
      pid_t swapper = fork();
      ASSERT_GE(swapper, 0);
      if (swapper == 0) {
        DyingFiles files(killAt, exchange);
        files.removeItem(tree.path(lib + ".Quorin-previous.app"));
        _exit(BundleSwap::swapIntoPlace(files, tree.path(lib + "Quorin.app"),
                                        tree.path(lib + ".Quorin-update.app"),
                                        tree.path(lib + ".Quorin-previous.app"))
                  ? 0
                  : 1);
      }
      int status = 0;
      waitpid(swapper, &status, 0);
      finished = WIFEXITED(status);
      ASSERT_TRUE(finished || WTERMSIG(status) == SIGKILL);
      if (exchange) {
        ASSERT_TRUE(
            fs::exists(tree.path(lib + "Quorin.app/Contents/MacOS/Quorin")));
      }

      pid_t launcher = start({"/bin/sh", tree.path("bin/quorin"), "--toggle"});
      waitpid(launcher, nullptr, 0);
      std::string word = launched();
      EXPECT_TRUE(word == "old --toggle\n" || word == "new --toggle\n") << word;
      if (finished) {
        EXPECT_EQ(word, "new --toggle\n");
      }
    }
  }
}
