#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A private PulseAudio daemon for one test: its own runtime directory and
// socket, no sound card, the modules given (null sinks and sources). While it
// exists, PULSE_SERVER points this process and its children at it.
class PulseServer {
public:
  explicit PulseServer(std::vector<std::string> modules);
  ~PulseServer();
  PulseServer(const PulseServer &) = delete;
  PulseServer &operator=(const PulseServer &) = delete;

  // True once the daemon answers.
  bool start();
  // Ends the daemon at once, as a crash would.
  void kill();
  // pactl with these arguments against this daemon; true on success.
  bool pactl(const std::string &arguments) const;
  // The socket address, e.g. for a client that should find nothing there.
  const std::string &address() const { return address_; }
  const std::string &directory() const { return directory_; }

private:
  std::vector<std::string> modules_;
  std::string directory_;
  std::string address_;
  pid_t pid_ = -1;
};

// Runs a shell command line with PULSE_SERVER set; its exit status.
int shell(const std::string &command);

// A shell command line running in the background until it ends or this
// object goes (then it is killed).
class BackgroundCommand {
public:
  explicit BackgroundCommand(const std::string &command);
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand &) = delete;
  BackgroundCommand &operator=(const BackgroundCommand &) = delete;
  // Asks it to end and waits for it.
  void stop();

private:
  pid_t pid_ = -1;
};
