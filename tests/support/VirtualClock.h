#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/MainQueue.h"

// A repeating timer on the virtual clock. Fires exactly on time (the
// tolerance is only recorded) until it is invalidated.
class FakeTimer : public platform::Timer {
public:
  FakeTimer(double interval, double tolerance)
      : interval(interval), tolerance(tolerance) {}
  void invalidate() override { valid = false; }
  bool isValid() const override { return valid; }

  const double interval;
  const double tolerance;
  int fireCount = 0;

private:
  bool valid = true;
};

// One scheduler for the main queue and the background queue, in virtual
// time. Tasks run in order of (due time, order of scheduling); nothing runs
// until a test calls advance() or runUntilIdle(). Time is kept in whole
// nanoseconds so that sums of delays compare exactly.
class VirtualClock {
public:
  // Seconds since the clock was created.
  double now() const;

  // Queues `task` to run `delay` seconds from now (negative counts as 0).
  void schedule(double delay, platform::Task task, bool background = false);
  // First fires `interval` seconds from now, then every `interval` after
  // that, measured from the first firing so that no drift builds up.
  std::shared_ptr<FakeTimer> repeating(double interval, double tolerance,
                                       platform::Task task);

  // Runs every task due within the next `seconds`, moving the clock to each
  // task's due time before it runs, and ends with the clock `seconds` later.
  void advance(double seconds);
  // Runs every task due now, including those they queue for now. The clock
  // does not move.
  void runUntilIdle();

  // True only while a background-queue task runs.
  bool onBackground() const { return runningBackground; }
  // Tasks still queued, not counting firings of invalidated timers.
  std::size_t pendingTasks() const;

private:
  using Nanos = std::int64_t;
  struct Entry {
    bool background = false;
    platform::Task task;
    std::shared_ptr<FakeTimer> timer; // set for timer firings
    Nanos timerStart = 0;
  };

  static Nanos toNanos(double seconds);
  void enqueue(Nanos due, Entry entry);
  void runDueBy(Nanos limit);
  void fireTimer(Entry &entry);

  Nanos current = 0;
  std::uint64_t nextSequence = 0;
  std::map<std::pair<Nanos, std::uint64_t>, Entry> queue;
  bool runningBackground = false;
};

class FakeMainQueue : public platform::MainQueue {
public:
  explicit FakeMainQueue(VirtualClock &clock) : clock(clock) {}
  void async(platform::Task task) override;
  void after(double seconds, platform::Task task) override;
  double now() override { return clock.now(); }
  std::shared_ptr<platform::Timer> repeating(double interval, double tolerance,
                                             platform::Task task) override;

  // Every repeating timer created, in order.
  std::vector<std::shared_ptr<FakeTimer>> timers;

private:
  VirtualClock &clock;
};

class FakeBackgroundQueue : public platform::BackgroundQueue {
public:
  explicit FakeBackgroundQueue(VirtualClock &clock) : clock(clock) {}
  void async(platform::Task task) override;
  void after(double seconds, platform::Task task) override;

private:
  VirtualClock &clock;
};
