#pragma once

#include "platform/WallClock.h"

namespace platform::linux_impl {

// The system's real-time clock and the local time zone (TZ, /etc/localtime).
class SystemWallClock : public WallClock {
public:
  double secondsSince1970() override;
  CalendarDate today() override;
};

} // namespace platform::linux_impl
