#pragma once

#include <glib.h>
#include <string>
#include <string_view>

namespace platform::linux_impl {

// The view's end of the socket to the script runner in the web process (see
// PageScriptMessages.h). A script is written at once when it fits; what does
// not fit waits, in order, until the socket drains, so the main loop never
// blocks on a busy page.
class PageScriptPipe {
public:
  // Both ends, or -1 for both when no socket could be made. The view's end
  // is non-blocking; the peer is for the hello and is closed by the caller.
  struct Ends {
    int own = -1;
    int peer = -1;
  };
  static Ends open();

  explicit PageScriptPipe(int fd);
  ~PageScriptPipe();
  PageScriptPipe(const PageScriptPipe &) = delete;
  PageScriptPipe &operator=(const PageScriptPipe &) = delete;

  // False once the runner's end is gone (its web process ended); the
  // script is not sent then.
  bool send(std::string_view script);

private:
  bool flush();
  static gboolean onWritable(gint fd, GIOCondition condition, gpointer self);

  int fd_;
  std::string waiting_;
  unsigned watch_ = 0;
  bool broken_ = false;
};

} // namespace platform::linux_impl
