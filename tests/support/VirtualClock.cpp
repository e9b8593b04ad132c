#include "VirtualClock.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {
// More tasks than any scenario needs in one call: a task that keeps
// re-queueing itself (or a zero-interval timer) would otherwise hang.
constexpr std::size_t kMaxTasksPerCall = 1'000'000;
} // namespace

VirtualClock::Nanos VirtualClock::toNanos(double seconds) {
  return seconds > 0 ? std::llround(seconds * 1e9) : 0;
}

double VirtualClock::now() const { return double(current) / 1e9; }

void VirtualClock::enqueue(Nanos due, Entry entry) {
  queue.emplace(std::pair{due, nextSequence++}, std::move(entry));
}

void VirtualClock::schedule(double delay, platform::Task task,
                            bool background) {
  enqueue(current + toNanos(delay), {background, std::move(task), {}, 0});
}

std::shared_ptr<FakeTimer> VirtualClock::repeating(double interval,
                                                   double tolerance,
                                                   platform::Task task) {
  auto timer = std::make_shared<FakeTimer>(interval, tolerance);
  enqueue(current + toNanos(interval),
          {false, std::move(task), timer, current});
  return timer;
}

void VirtualClock::fireTimer(Entry &entry) {
  FakeTimer &timer = *entry.timer;
  ++timer.fireCount;
  entry.task();
  // The task may have invalidated its own timer.
  if (!timer.isValid())
    return;
  Nanos next =
      entry.timerStart + toNanos((timer.fireCount + 1) * timer.interval);
  enqueue(next, std::move(entry));
}

void VirtualClock::runDueBy(Nanos limit) {
  std::size_t ran = 0;
  while (!queue.empty() && queue.begin()->first.first <= limit) {
    if (++ran > kMaxTasksPerCall) {
      ADD_FAILURE() << "virtual clock: tasks keep re-queueing themselves";
      return;
    }
    auto node = queue.extract(queue.begin());
    current = std::max(current, node.key().first);
    Entry &entry = node.mapped();
    if (entry.timer) {
      if (entry.timer->isValid())
        fireTimer(entry);
      continue;
    }
    runningBackground = entry.background;
    entry.task();
    runningBackground = false;
  }
}

void VirtualClock::advance(double seconds) {
  Nanos limit = current + toNanos(seconds);
  runDueBy(limit);
  current = std::max(current, limit);
}

void VirtualClock::runUntilIdle() { runDueBy(current); }

std::size_t VirtualClock::pendingTasks() const {
  std::size_t count = 0;
  for (const auto &[key, entry] : queue)
    if (!entry.timer || entry.timer->isValid())
      ++count;
  return count;
}

void FakeMainQueue::async(platform::Task task) {
  clock.schedule(0, std::move(task));
}

void FakeMainQueue::after(double seconds, platform::Task task) {
  clock.schedule(seconds, std::move(task));
}

std::shared_ptr<platform::Timer> FakeMainQueue::repeating(double interval,
                                                          double tolerance,
                                                          platform::Task task) {
  auto timer = clock.repeating(interval, tolerance, std::move(task));
  timers.push_back(timer);
  return timer;
}

void FakeBackgroundQueue::async(platform::Task task) {
  clock.schedule(0, std::move(task), true);
}

void FakeBackgroundQueue::after(double seconds, platform::Task task) {
  clock.schedule(seconds, std::move(task), true);
}
