#include "platform/linux/GdkScreens.h"

#include <gdk/gdk.h>

namespace platform::linux_impl {

void GdkScreens::notify(void *data) {
  auto *self = static_cast<GdkScreens *>(data);
  // A handler may add another observer; iterate over a copy.
  auto handlers = self->handlers_;
  for (auto &handler : handlers)
    handler();
}

void GdkScreens::observeChanges(std::function<void()> handler) {
  handlers_.push_back(std::move(handler));
  if (connecting_)
    return;
  connecting_ = true;
  gtk_.whenReady([this] { connect(); });
}

void GdkScreens::connect() {
  GdkDisplay *display = gdk_display_get_default();
  GdkScreen *screen = gdk_screen_get_default();
  if (!display || !screen)
    return;
  auto onMonitor =
      +[](GdkDisplay *, GdkMonitor *, gpointer data) { notify(data); };
  auto onScreen = +[](GdkScreen *, gpointer data) { notify(data); };
  g_signal_connect(display, "monitor-added", G_CALLBACK(onMonitor), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(onMonitor), this);
  g_signal_connect(screen, "size-changed", G_CALLBACK(onScreen), this);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(onScreen), this);
}

} // namespace platform::linux_impl
