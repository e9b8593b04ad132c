/*
 * Runs the Node release server as a child process whose standard input and output are pipes, and
 * reads its output one line at a time, waiting at most five seconds for each line. The constructor
 * reads the first line to learn the port, so later lines are taken as request lines by
 * takeRequests. Any part of a line that has arrived without its newline stays in buffered_ for the
 * next read. The destructor closes both pipes, sends SIGTERM and waits for the child to exit.
 */
#include "ReleaseServer.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
constexpr int kLineWaitMs = 5000;
} // namespace

ReleaseServer::ReleaseServer(const std::string &scenario,
                             const std::string &folder) {
  int toServer[2], fromServer[2];
  // If either pipe cannot be made, the constructor returns early with pid_ at -1 and port_ at 0.
  if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0)
    return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
  std::string node = RELEASE_SERVER_NODE, script = RELEASE_SERVER_SCRIPT,
              pki = HTTPS_PKI_DIR;
  std::string scenarioWord = scenario, folderPath = folder;
  // When folder is empty, the nullptr in the fifth slot ends argv early, so the script gets only
  // the PKI folder and the scenario word.
  char *argv[] = {node.data(),
                  script.data(),
                  pki.data(),
                  scenarioWord.data(),
                  folder.empty() ? nullptr : folderPath.data(),
                  nullptr};
  if (posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv, environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's pipe ends, so a read on output_ returns 0 once the child exits
  // instead of blocking.
  close(toServer[0]);
  close(fromServer[1]);
  input_ = toServer[1];
  output_ = fromServer[0];

  std::string line;
  // A first line such as "port 41234" gives substr(5) = "41234" and a port of 41234; any other
  // first line leaves port_ at 0.
  if (pid_ > 0 && readLine(line) && line.starts_with("port "))
    port_ = std::stoi(line.substr(5));
}

ReleaseServer::~ReleaseServer() {
  close(input_);
  close(output_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool ReleaseServer::readLine(std::string &line) {
  for (;;) {
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    pollfd ready{output_, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error, and both end the read with false.
    if (poll(&ready, 1, kLineWaitMs) != 1)
      return false;
    char chunk[4096];
    ssize_t count = read(output_, chunk, sizeof chunk);
    if (count <= 0)
      return false;
    buffered_.append(chunk, std::size_t(count));
  }
}

std::vector<std::string> ReleaseServer::takeRequests(std::size_t count) {
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < count && readLine(line))
    lines.push_back(line);
  return lines;
}
