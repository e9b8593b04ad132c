// Pointer motion handed on at most once a frame, on the real GLib main loop
// with the pacer's clock in the test's hands: the loop is only run for what
// is ready, never waited on.
#include <glib.h>
#include <gtest/gtest.h>

#include "MainLoop.h"
#include "platform/linux/MotionPacer.h"

using namespace platform;
using namespace platform::linux_impl;

namespace {

constexpr std::int64_t kMs = 1000;

struct MotionPacerTest : ::testing::Test {
  std::int64_t now = 1000 * kMs;
  std::vector<Point> handedOn;
  MotionPacer pacer{[this](PointerEvent, Point at) { handedOn.push_back(at); },
                    [this] { return now; }};
};

TEST_F(MotionPacerTest, SteadyMotionGoesFromItsEventsAndTheLastHeldFollows) {
  // At 200 events a second: the first at once, the next three of its frame
  // held, the one after the frame at once in their place; the main loop has
  // nothing to do in between.
  for (int i = 0; i < 5; ++i) {
    runReady();
    pacer.motion(PointerEvent::mouseMoved, {double(i), 0});
    now += 5 * kMs;
  }
  EXPECT_EQ(handedOn, (std::vector<Point>{{0, 0}, {4, 0}}));
  // The motion the pointer stops with goes at the end of its frame, once.
  pacer.motion(PointerEvent::mouseMoved, {5, 0});
  now += 15 * kMs;
  runReady();
  EXPECT_EQ(handedOn.size(), 2u);
  now += 1 * kMs;
  runReady();
  ASSERT_EQ(handedOn.size(), 3u);
  EXPECT_EQ(handedOn.back(), (Point{5, 0}));
  now += 100 * kMs;
  runReady();
  EXPECT_EQ(handedOn.size(), 3u);
}

TEST_F(MotionPacerTest, AFlushHandsOnTheHeldMotionAtOnceAndOnlyOnce) {
  pacer.motion(PointerEvent::mouseMoved, {1, 1});
  pacer.motion(PointerEvent::leftMouseDragged, {2, 2});
  pacer.flush();
  EXPECT_EQ(handedOn, (std::vector<Point>{{1, 1}, {2, 2}}));
  pacer.flush();
  now += 100 * kMs;
  runReady();
  EXPECT_EQ(handedOn.size(), 2u);
  // A frame after the flush, motion goes at once again.
  pacer.motion(PointerEvent::mouseMoved, {3, 3});
  EXPECT_EQ(handedOn.size(), 3u);
}

} // namespace
