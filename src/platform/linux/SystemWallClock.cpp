#include "platform/linux/SystemWallClock.h"

#include <chrono>
#include <ctime>

namespace platform::linux_impl {

double SystemWallClock::secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

CalendarDate SystemWallClock::today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

} // namespace platform::linux_impl
