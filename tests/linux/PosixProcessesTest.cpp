/*
 * Runs PosixProcesses on real programs, mostly /bin/sh scripts that write what they see into a
 * temporary folder for the test to read back. spawn takes a ProcessLaunch of program, arguments,
 * working folder, environment and an optional onExit callback, and returns a process handle or an
 * error text. Besides exact arguments, folder and environment, the tests cover stray descriptors,
 * launch errors and terminate. They also cover the child's end when its parent is killed, and
 * startDetached leaving a program in a session of its own.
 */
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/PosixProcesses.h"

using platform::linux_impl::PosixProcesses;

namespace {

// Polls done about every 2 ms until it holds or the deadline passes, returning false on timeout so
// the caller decides how to fail.
bool waitUntil(const std::function<bool()> &done, double seconds = 5) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::yield();
    usleep(2000);
  }
  return true;
}

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/zarvo-proc-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(PosixProcessesTest,
     GivesTheChildExactlyItsArgumentsDirectoryAndEnvironment) {
  TempDir dir;
  PosixProcesses processes;
  // After -c the next argument becomes $0, so the args file reads "first arg|second" only if the
  // argument with a space arrived as one word.
  auto result = processes.spawn(
      {"/bin/sh",
       {"-c", "pwd > out; env | sort > env; echo \"$0|$1\" > args", "first arg",
        "second"},
       dir.path,
       {{"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}}});
  ASSERT_TRUE(result.process) << result.error;
  ASSERT_TRUE(waitUntil([&] { return !result.process->isRunning(); }));
  EXPECT_EQ(readAll(dir.path + "/out"), dir.path + "\n");
  EXPECT_EQ(readAll(dir.path + "/args"), "first arg|second\n");
  // The shell adds PWD (and may add SHLVL/_) itself; nothing of ours leaks.
  std::string env = readAll(dir.path + "/env");
  EXPECT_NE(env.find("ONLY=this\n"), std::string::npos);
  // HOME is neither of the two given variables, so its absence shows the test's own environment
  // was not passed on.
  EXPECT_EQ(env.find("HOME="), std::string::npos);
}

// A descriptor the parent holds without close-on-exec (a library's pipe,
// say) does not reach the child: a server started again later would
// otherwise hold one more for each the application opened meanwhile.
TEST(PosixProcessesTest, TheChildInheritsNoStrayDescriptor) {
  TempDir dir;
  int stray = open("/dev/null", O_RDONLY); // no O_CLOEXEC
  ASSERT_GE(stray, 0);
  // A fixed number, 50, lets the script look it up as /proc/$$/fd/50, $$ being the shell's own
  // pid.
  ASSERT_EQ(dup2(stray, 50), 50);
  close(stray);
  PosixProcesses processes;
  auto result = processes.spawn(
      {"/bin/sh",
       {"-c", "if [ -e /proc/$$/fd/50 ]; then echo open; else echo closed; fi "
              "> out"},
       dir.path,
       {}});
  // Closed once spawn has returned; the child kept or lost its copy at launch.
  close(50);
  ASSERT_TRUE(result.process) << result.error;
  ASSERT_TRUE(waitUntil([&] { return !result.process->isRunning(); }));
  EXPECT_EQ(readAll(dir.path + "/out"), "closed\n");
}

TEST(PosixProcessesTest, ReportsWhyALaunchFailed) {
  PosixProcesses processes;
  auto missing = processes.spawn({"/nonexistent/node", {}, "/", {}});
  EXPECT_FALSE(missing.process);
  // Both failures give the strerror text of ENOENT, so the text alone does not tell a missing
  // program from a missing folder.
  EXPECT_EQ(missing.error, "No such file or directory");
  auto badDirectory =
      processes.spawn({"/bin/true", {}, "/nonexistent-dir", {}});
  EXPECT_FALSE(badDirectory.process);
  EXPECT_EQ(badDirectory.error, "No such file or directory");
}

TEST(PosixProcessesTest, TerminateEndsARunningChild) {
  PosixProcesses processes;
  auto result = processes.spawn({"/bin/sleep", {"30"}, "/", {}});
  ASSERT_TRUE(result.process);
  EXPECT_TRUE(result.process->isRunning());
  result.process->terminate();
  EXPECT_TRUE(waitUntil([&] { return !result.process->isRunning(); }));
  result.process->terminate(); // harmless once it has ended
}

TEST(PosixProcessesTest, TheChildDiesWithItsParent) {
  TempDir dir;
  std::string pidFile = dir.path + "/child.pid";
  // The intermediate process is killed with SIGKILL, so none of its own cleanup runs and the child
  // must end by other means.
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    PosixProcesses processes;
    // exec makes the sleep keep the pid that echo $$ wrote.
    auto result =
        processes.spawn({"/bin/sh",
                         {"-c", "echo $$ > " + pidFile + "; exec sleep 30"},
                         "/",
                         {}});
    if (!result.process)
      _exit(1);
    // Waits until killed; _exit keeps the forked copy from running the test framework's exit
    // handling.
    pause();
    _exit(0);
  }
  ASSERT_TRUE(waitUntil([&] { return !readAll(pidFile).empty(); }));
  pid_t child = std::stoi(readAll(pidFile));
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  // Gone, or a zombie waiting for a reaper.
  auto ended = [&] {
    std::string stat = readAll("/proc/" + std::to_string(child) + "/stat");
    // The state letter follows ") " after the command name; rfind finds the last parenthesis in
    // case the name holds one.
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
  };
  EXPECT_TRUE(waitUntil(ended, 2));
}

TEST(PosixProcessesTest, ReportsTheEndOnAThreadOfItsOwn) {
  PosixProcesses processes;
  // Atomic because onExit runs on another thread.
  std::atomic<int> calls = 0;
  std::atomic<bool> onOtherThread = false;
  std::thread::id self = std::this_thread::get_id();
  platform::ProcessLaunch launch{
      "/bin/sh", {"-c", "sleep 0.2; exit 3"}, "/", {}};
  launch.onExit = [&] {
    onOtherThread = std::this_thread::get_id() != self;
    ++calls;
  };
  auto result = processes.spawn(launch);
  ASSERT_TRUE(result.process) << result.error;
  EXPECT_TRUE(result.process->isRunning());
  ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  EXPECT_TRUE(onOtherThread);
  EXPECT_FALSE(result.process->isRunning());
  // Asking to end a process that has ended is harmless.
  result.process->terminate();
  // Gives a second report time to arrive, which would make calls 2.
  usleep(100000);
  EXPECT_EQ(calls, 1);
}

TEST(PosixProcessesTest, FailedStartReportsNoEnd) {
  PosixProcesses processes;
  std::atomic<int> calls = 0;
  // No such program, so spawn fails and onExit must never run.
  platform::ProcessLaunch launch{"/nonexistent/maim", {}, "/", {}};
  launch.onExit = [&] { ++calls; };
  EXPECT_FALSE(processes.spawn(launch).process);
  usleep(100000);
  EXPECT_EQ(calls, 0);
}

TEST(PosixProcessesTest, ADetachedProgramRunsInASessionOfItsOwnAndOutlivesUs) {
  TempDir dir;
  std::string out = dir.path + "/detached";
  // Started by a process that then ends, as the updater does.
  pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    PosixProcesses processes;
    // The line holds the shell's pid, the sixth field of its stat (the session id) and the target
    // of descriptor 0; writing to .part and then renaming keeps the reader from seeing half a
    // line.
    auto error = processes.startDetached(
        {"/bin/sh",
         {"-c", "sleep 0.3; echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) "
                "$(readlink /proc/$$/fd/0)\" > " +
                    out + ".part && mv " + out + ".part " + out},
         dir.path,
         {{"PATH", "/usr/bin:/bin"}}});
    _exit(error ? 1 : 0);
  }
  int status = 0;
  waitpid(starter, &status, 0);
  // The starter must have exited for waitpid to return, so output written after that shows the
  // program outlived it.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(waitUntil([&] { return !readAll(out).empty(); }));
  std::istringstream words(readAll(out));
  pid_t pid = 0, session = 0;
  std::string input;
  words >> pid >> session >> input;
  EXPECT_GT(pid, 0);
  EXPECT_NE(session, getsid(0));
  EXPECT_EQ(input, "/dev/null");

  PosixProcesses processes;
  // startDetached reports launch errors with the same texts as spawn.
  EXPECT_EQ(processes.startDetached({"/nonexistent/quorin", {}, "/", {}}),
            "No such file or directory");
  EXPECT_EQ(processes.startDetached({"/bin/true", {}, "/nonexistent-dir", {}}),
            "No such file or directory");
}
