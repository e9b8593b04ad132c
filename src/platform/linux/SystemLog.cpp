#include "platform/linux/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace platform::linux_impl {

SystemLog::SystemLog() {
  const char *flag = std::getenv("ZARVO_RAZOD_DEBUG");
  debugEnabled_ = flag && std::strcmp(flag, "1") == 0;
  openlog("quorin", LOG_PID, LOG_USER);
}

void SystemLog::line(const std::string &text) {
  // Never used as a format string.
  std::fprintf(stderr, "%s\n", text.c_str());
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void SystemLog::debug(const std::string &text) {
  if (debugEnabled_)
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace platform::linux_impl
