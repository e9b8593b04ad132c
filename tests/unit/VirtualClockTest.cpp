#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/FakePlatform.h"

using ::testing::ElementsAre;

namespace {

// Where and when a task ran.
using TaskRun = std::tuple<std::string, double, bool>;

struct Recorder {
  FakePlatform &fake;
  std::vector<TaskRun> runs;
  platform::Task task(std::string name) {
    return [this, name] {
      runs.emplace_back(name, fake.clock.now(), fake.clock.onBackground());
    };
  }
};

} // namespace

TEST(VirtualClockTest, RunsBothQueuesByDueTimeThenSchedulingOrder) {
  FakePlatform fake;
  Recorder record{fake, {}};
  fake.mainQueue.after(0.5, record.task("main 0.5"));
  fake.background.after(0.25, record.task("background 0.25"));
  fake.mainQueue.async(record.task("main now"));
  fake.background.async(record.task("background now"));
  fake.mainQueue.after(0.25, record.task("main 0.25"));

  fake.clock.runUntilIdle();
  EXPECT_THAT(record.runs, ElementsAre(TaskRun{"main now", 0.0, false},
                                       TaskRun{"background now", 0.0, true}));
  EXPECT_EQ(fake.clock.now(), 0.0);

  record.runs.clear();
  fake.clock.advance(1);
  EXPECT_THAT(record.runs, ElementsAre(TaskRun{"background 0.25", 0.25, true},
                                       TaskRun{"main 0.25", 0.25, false},
                                       TaskRun{"main 0.5", 0.5, false}));
  EXPECT_EQ(fake.clock.now(), 1.0);
  EXPECT_EQ(fake.clock.pendingTasks(), 0u);
}

TEST(VirtualClockTest, TasksQueuedByTasksRunWhenTheyFallDue) {
  FakePlatform fake;
  Recorder record{fake, {}};
  fake.mainQueue.async([&] {
    fake.mainQueue.async(record.task("queued for now"));
    fake.background.after(0.3, record.task("queued for later"));
  });

  fake.clock.runUntilIdle();
  EXPECT_THAT(record.runs, ElementsAre(TaskRun{"queued for now", 0.0, false}));

  // The limit of an advance is inclusive, and steps add up exactly.
  fake.clock.advance(0.1);
  fake.clock.advance(0.2);
  EXPECT_THAT(record.runs, ElementsAre(TaskRun{"queued for now", 0.0, false},
                                       TaskRun{"queued for later", 0.3, true}));
}

TEST(VirtualClockTest, RepeatingTimerKeepsTimeAndStopsWhenInvalidated) {
  FakePlatform fake;
  int ticks = 0;
  auto fast = fake.mainQueue.repeating(1.0 / 60, 0, [&] { ++ticks; });
  fake.clock.advance(1);
  EXPECT_EQ(ticks, 60);
  fast->invalidate();
  fake.clock.advance(1);
  EXPECT_EQ(ticks, 60);
  EXPECT_FALSE(fast->isValid());

  // Invalidation from inside the timer's own task.
  std::shared_ptr<platform::Timer> self;
  std::vector<double> firedAt;
  self = fake.mainQueue.repeating(0.2, 0.05, [&] {
    firedAt.push_back(fake.clock.now());
    if (firedAt.size() == 3)
      self->invalidate();
  });
  fake.clock.advance(5);
  EXPECT_THAT(firedAt, ElementsAre(2.2, 2.4, 2.6));
  EXPECT_EQ(fake.clock.pendingTasks(), 0u);
  ASSERT_EQ(fake.mainQueue.timers.size(), 2u);
  EXPECT_EQ(fake.mainQueue.timers[1]->interval, 0.2);
  EXPECT_EQ(fake.mainQueue.timers[1]->tolerance, 0.05);
}
