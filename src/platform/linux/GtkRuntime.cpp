#include "platform/linux/GtkRuntime.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace platform::linux_impl {

namespace {
bool glDisabledByUs = false;

// The connection to the X server is gone (the server or the session ended):
// nothing can be shown or asked any more. One line, then the process ends
// at once with status 1, as GDK's own handler would end it; the local
// server and WebKit's processes follow their parent out.
int onLostDisplay(Display *) {
  static const char kLine[] =
      "[ZarvoRazod] lost the connection to the X server\n";
  [[maybe_unused]] ssize_t written =
      write(STDERR_FILENO, kLine, sizeof kLine - 1);
  syslog(LOG_NOTICE, "%.*s", static_cast<int>(sizeof kLine - 2), kLine);
  _exit(1);
}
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
    if (state_ == State::ready && GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      XSetIOErrorHandler(onLostDisplay);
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
