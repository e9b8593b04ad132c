#include "platform/linux/PageScriptPipe.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <glib-unix.h>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/PageScriptMessages.h"

namespace platform::linux_impl {

PageScriptPipe::Ends PageScriptPipe::open() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return {};
  int flags = fcntl(fds[0], F_GETFL);
  fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
  return {fds[0], fds[1]};
}

PageScriptPipe::PageScriptPipe(int fd) : fd_(fd) {}

PageScriptPipe::~PageScriptPipe() {
  if (watch_ != 0)
    g_source_remove(watch_);
  close(fd_);
}

bool PageScriptPipe::send(std::string_view script) {
  if (broken_ || script.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  appendScriptFrame(waiting_, script);
  // With a watch waiting for room, the frame goes out behind the others.
  return watch_ != 0 || flush();
}

// Writes what waits until done or the socket is full; then a watch waits for
// room. False when the runner's end has gone.
bool PageScriptPipe::flush() {
  std::size_t written = 0;
  while (written < waiting_.size()) {
    ssize_t n = ::send(fd_, waiting_.data() + written,
                       waiting_.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    broken_ = true;
    waiting_.clear();
    return false;
  }
  waiting_.erase(0, written);
  if (!waiting_.empty() && watch_ == 0)
    watch_ = g_unix_fd_add(fd_, G_IO_OUT, &PageScriptPipe::onWritable, this);
  return true;
}

gboolean PageScriptPipe::onWritable(gint, GIOCondition, gpointer data) {
  auto *self = static_cast<PageScriptPipe *>(data);
  bool alive = self->flush();
  if (alive && !self->waiting_.empty())
    return G_SOURCE_CONTINUE;
  self->watch_ = 0;
  return G_SOURCE_REMOVE;
}

} // namespace platform::linux_impl
