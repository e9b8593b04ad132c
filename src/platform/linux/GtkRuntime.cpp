#include "platform/linux/GtkRuntime.h"

#include <gtk/gtk.h>
#include <utility>

namespace platform::linux_impl {

namespace {
bool glDisabledByUs = false;
} // namespace

void GtkRuntime::startWithoutOpenGL() {
  if (!g_getenv("GDK_GL"))
    glDisabledByUs = g_setenv("GDK_GL", "disable", FALSE);
}

bool GtkRuntime::ensure() {
  if (state_ == State::notStarted) {
    state_ = gtk_init_check(nullptr, nullptr) ? State::ready : State::failed;
    if (std::exchange(glDisabledByUs, false))
      g_unsetenv("GDK_GL");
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
