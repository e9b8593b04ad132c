#pragma once

#include <functional>
#include <vector>

namespace platform::linux_impl {

// GTK is initialised after the launch sequence has started the local server,
// so that the toolkit's start-up overlaps the server's. Services that need
// GTK either call ensure() or wait for whenReady().
class GtkRuntime {
public:
  // Call before any other thread starts. GDK then opens the display without
  // OpenGL, which it would otherwise load to pick its windows' visuals: our
  // windows are drawn without it (the web views too), and loading the GL
  // driver is a tenth of a second of start-up where GL is done in software.
  // A GDK_GL the user set is kept; ours is gone once GTK has started, so
  // that programs we start do not inherit it.
  static void startWithoutOpenGL();
  // Main thread. Initialises GTK on first call; false when the display
  // cannot be opened.
  bool ensure();
  void whenReady(std::function<void()> action);

private:
  enum class State { notStarted, ready, failed };
  State state_ = State::notStarted;
  std::vector<std::function<void()>> waiting_;
};

} // namespace platform::linux_impl
