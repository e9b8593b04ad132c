#pragma once

namespace platform {

// A day of the calendar in the user's time zone.
struct CalendarDate {
  int year = 1970;
  int month = 1; // 1 to 12
  int day = 1;   // 1 to 31
};

// The calendar time, as opposed to the main queue's monotonic clock.
class WallClock {
public:
  virtual ~WallClock() = default;
  virtual double secondsSince1970() = 0;
  // Today's date in the current time zone.
  virtual CalendarDate today() = 0;
};

} // namespace platform
