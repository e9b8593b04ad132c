#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "MainLoop.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/WorkerPool.h"

using platform::linux_impl::GLibMainQueue;
using platform::linux_impl::WorkerPool;

TEST(GLibMainQueueTest, RunsTasksInOrderAndTimersUntilInvalidated) {
  GLibMainQueue queue;
  std::vector<std::string> order;
  // A delayed task runs no sooner than asked; on a loaded machine it may be
  // due by the loop's first pass, beside the tasks posted after it.
  double asked = queue.now();
  double ran = 0;
  queue.after(0.03, [&] { ran = queue.now(); });
  queue.async([&] { order.push_back("first"); });
  std::thread([&] {
    queue.async([&] { order.push_back("from a thread"); });
  }).join();

  int fired = 0;
  std::shared_ptr<platform::Timer> timer;
  timer = queue.repeating(0.005, 0, [&] {
    if (++fired == 3)
      timer->invalidate(); // from inside its own task
  });
  ASSERT_TRUE(spinMainLoopUntil(
      [&] { return order.size() == 2 && ran > 0 && !timer->isValid(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "from a thread"}));
  EXPECT_GE(ran - asked, 0.03);
  spinMainLoopUntil([] { return false; }, 0.05);
  EXPECT_EQ(fired, 3);
}

// A timer with a tolerance, on the real main loop with the queue's clock in
// the test's hands: the loop is only run for what is ready, never waited on.
TEST(GLibMainQueueTest, ALenientTimerRidesOtherWakeUpsAndKeepsItsSchedule) {
  const std::int64_t start = 1'000'000;
  std::int64_t now = start;
  GLibMainQueue queue([&] { return now; });
  int fired = 0;
  std::shared_ptr<platform::Timer> timer =
      queue.repeating(0.016, 0.008, [&] { ++fired; });
  // With nothing else to wake it, the loop sleeps until the tolerance ends.
  EXPECT_EQ(nextWaitMilliseconds(), 24);
  now = start + 15'999;
  EXPECT_EQ(nextWaitMilliseconds(), 9);
  EXPECT_EQ(fired, 0);
  // After one pass of the loop at each time, the ticks run so far.
  struct Step {
    std::int64_t at;
    int fired;
    const char *why;
  };
  for (const auto &[at, expected, why] : {
           Step{16'000, 1, "any pass from the tick's time on runs it"},
           Step{37'000, 2, "a late tick..."},
           Step{47'999, 2, "...does not push the next one back"},
           Step{48'000, 3, "on schedule"},
           Step{96'100, 4, "times missed meanwhile are skipped: one tick"},
           Step{111'999, 4, "then the schedule"},
           Step{112'000, 5, "on schedule"},
       }) {
    now = start + at;
    runReady();
    EXPECT_EQ(fired, expected) << why << " (at " << at << " us)";
  }

  timer->invalidate();
  now += 1'000'000;
  runReady();
  EXPECT_EQ(fired, 5);
  EXPECT_EQ(nextWaitMilliseconds(), -1) << "nothing left on the loop";
}

TEST(WorkerPoolTest, RunsDueTasksOffTheCallingThreadInDueOrder) {
  std::mutex mutex;
  std::vector<int> order;
  std::thread::id caller = std::this_thread::get_id();
  bool offCaller = true;
  {
    WorkerPool pool(1);
    auto record = [&](int n) {
      return [&, n] {
        std::lock_guard lock(mutex);
        order.push_back(n);
        offCaller = offCaller && std::this_thread::get_id() != caller;
      };
    };
    pool.after(0.06, record(3));
    pool.after(0.02, record(2));
    pool.async(record(1));
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (order.size() == 3)
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(offCaller);
}
