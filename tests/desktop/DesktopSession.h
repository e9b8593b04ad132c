#pragma once

#include <string>
#include <sys/types.h>

// A private desktop for the tests of this binary: an Xvfb display and a
// D-Bus session bus of their own, started before the first test and named
// in DISPLAY and DBUS_SESSION_BUS_ADDRESS, so that everything the tests
// create, GTK included, uses them.
class DesktopSession {
public:
  // Starts both; false with `error` set when either cannot be started.
  bool start(std::string &error);
  ~DesktopSession();

  const std::string &display() const { return display_; }
  const std::string &busAddress() const { return busAddress_; }

private:
  pid_t xServer_ = -1;
  pid_t bus_ = -1;
  int xServerOutput_ = -1;
  int busOutput_ = -1;
  std::string display_;
  std::string busAddress_;
};

// The one session of the running test binary.
DesktopSession &desktopSession();
