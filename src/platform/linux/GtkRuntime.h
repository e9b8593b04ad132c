#pragma once

#include <functional>
#include <vector>

namespace platform::linux_impl {

// GTK is initialised after the launch sequence has started the local server,
// so that the toolkit's start-up overlaps the server's. Services that need
// GTK either call ensure() or wait for whenReady().
class GtkRuntime {
public:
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
