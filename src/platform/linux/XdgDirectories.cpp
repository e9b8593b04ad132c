#include <glib.h>

#include "platform/linux/PosixProcessInfo.h"

namespace platform::linux_impl {

std::optional<std::string> PosixProcessInfo::downloadsDirectory() {
  const char *folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder || !*folder)
    return std::nullopt;
  return std::string(folder);
}

} // namespace platform::linux_impl
