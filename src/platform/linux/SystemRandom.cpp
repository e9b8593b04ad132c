#include "platform/linux/SystemRandom.h"

#include <cerrno>
#include <sys/random.h>
#include <uuid/uuid.h>

namespace platform::linux_impl {

bool SystemRandom::fill(std::uint8_t *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t got = getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string SystemRandom::uuidString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

} // namespace platform::linux_impl
