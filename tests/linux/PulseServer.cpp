/*
 * Runs a private pulseaudio daemon and shell commands for tests. The constructor makes a temporary
 * directory and points PULSE_SERVER at a socket inside it. start spawns the daemon on that socket
 * and polls pactl until it answers, and kill or the destructor end and reap it.
 */
#include "PulseServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

PulseServer::PulseServer(std::vector<std::string> modules)
    : modules_(std::move(modules)) {
  char name[] = "/tmp/zarvo-pulse-XXXXXX";
  // mkdtemp fills in the X's inside the buffer itself, so it must be a writable array rather than
  // a string literal.
  directory_ = mkdtemp(name);
  address_ = "unix:" + directory_ + "/native";
  // Set with overwrite in this process, so pactl and any child started later inherit it.
  setenv("PULSE_SERVER", address_.c_str(), 1);
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  unsetenv("PULSE_SERVER");
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool PulseServer::start() {
  std::vector<std::string> args{
      "pulseaudio",
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--log-target=stderr",
      "--log-level=error",
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + directory_ +
          "/native"};
  for (const auto &module : modules_) {
    args.push_back("-L");
    args.push_back(module);
  }
  std::vector<char *> argv;
  for (auto &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Its own home and runtime directory: nothing of the user's is touched.
  std::vector<std::string> env{
      "HOME=" + directory_, "XDG_RUNTIME_DIR=" + directory_,
      "XDG_CONFIG_HOME=" + directory_ + "/config", "PATH=/usr/bin:/bin"};
  std::vector<char *> envp;
  for (auto &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(),
                   envp.data()) != 0) {
    pid_ = -1;
    return false;
  }
  // Polls up to 200 times, 25 ms apart, for about 5 seconds. On a timeout pid_ stays set, so the
  // destructor still ends the daemon.
  for (int i = 0; i < 200; ++i) {
    if (pactl("info >/dev/null 2>&1"))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

void PulseServer::kill() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  std::error_code ignored;
  // SIGKILL leaves the socket file behind. Removing it means a client at address() finds nothing
  // there.
  std::filesystem::remove(directory_ + "/native", ignored);
}

bool PulseServer::pactl(const std::string &arguments) const {
  return shell("pactl " + arguments) == 0;
}

int shell(const std::string &command) {
  int status = std::system(command.c_str());
  // A command ended by a signal yields -1 instead of an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundCommand::BackgroundCommand(const std::string &command) {
  // exec makes the shell replace itself with the command, so the SIGTERM sent to pid_ in stop
  // reaches the command itself.
  std::string line = "exec " + command;
  const char *argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv),
                  environ) != 0)
    pid_ = -1;
}

BackgroundCommand::~BackgroundCommand() { stop(); }

void BackgroundCommand::stop() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
