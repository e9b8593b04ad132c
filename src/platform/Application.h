#pragma once

#include <functional>
#include <string>

namespace platform {

struct ApplicationLifecycle {
  std::function<void()> didFinishLaunching;
  std::function<void()> willTerminate;
  // An action asked for from outside the process ("toggle", "voice-call"):
  // from another launch of the application or the command line that
  // started this one. Main thread only, after didFinishLaunching.
  std::function<void(const std::string &action)> activateAction;
};

class Application {
public:
  virtual ~Application() = default;
  // Runs the main loop until terminate(); calls didFinishLaunching once
  // from inside it.
  virtual void run(ApplicationLifecycle lifecycle) = 0;
  // Calls willTerminate, then ends the main loop. Main thread only.
  virtual void terminate() = 0;
  // Brings the application's windows in front of other applications.
  virtual void activateIgnoringOtherApps() = 0;
};

} // namespace platform
