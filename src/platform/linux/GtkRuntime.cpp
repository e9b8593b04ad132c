#include "platform/linux/GtkRuntime.h"

#include <gtk/gtk.h>

namespace platform::linux_impl {

bool GtkRuntime::ensure() {
  if (state_ == State::notStarted) {
    state_ = gtk_init_check(nullptr, nullptr) ? State::ready : State::failed;
    auto waiting = std::move(waiting_);
    if (state_ == State::ready)
      for (auto &action : waiting)
        action();
  }
  return state_ == State::ready;
}

void GtkRuntime::whenReady(std::function<void()> action) {
  if (state_ == State::ready)
    action();
  else if (state_ == State::notStarted)
    waiting_.push_back(std::move(action));
}

} // namespace platform::linux_impl
