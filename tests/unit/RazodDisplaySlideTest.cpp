/*
 * Tests TimingCurve, a cubic Bézier easing curve given by two control points. It also tests
 * RazodDisplay::slide, which animates a panel's vertical position and alpha on the main queue
 * along such a curve and then calls a completion. The slide fixture steps the fake clock to each
 * 60 Hz frame. At each frame it compares the panel with the interpolation at that frame's curve
 * value.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "presentation/RazodDisplay.h"
#include "presentation/TimingCurve.h"
#include "support/FakePlatform.h"

using platform::Rect;

TEST(TimingCurveTest, MatchesReferenceValues) {
  // The control points are given as (x1, y1, x2, y2); valueAt(x) returns the y where the curve's x
  // coordinate equals x.
  const TimingCurve easeIn(0.42, 0, 1, 1);
  const TimingCurve enter(0.2f, 0.9f, 0.25f, 1.0f);
  // Computed independently by bisection on the curve's x coordinate.
  const double points[][3] = {{0.25, 0.0934647, 0.7840035},
                              {0.5, 0.3153568, 0.9567376},
                              {0.75, 0.6218619, 0.9939513}};
  for (const auto &p : points) {
    EXPECT_NEAR(easeIn.valueAt(p[0]), p[1], 1e-6) << p[0];
    EXPECT_NEAR(enter.valueAt(p[0]), p[2], 1e-6) << p[0];
  }
  // The ends come out exact, with no rounding from the search.
  EXPECT_EQ(easeIn.valueAt(0), 0);
  EXPECT_EQ(enter.valueAt(1), 1);
}

namespace {

struct RazodDisplaySlideTest : ::testing::Test {
  FakePlatform fake;
  FakePanel panel;
  // hidden is target shifted 40 points in y: entering slides start there and leaving slides end
  // there.
  Rect target{{506, 482}, {500, 500}};
  Rect hidden{{506, 522}, {500, 500}};
  int completions = 0;

  void slide(bool entering) {
    RazodDisplay::slide(panel, fake.mainQueue, target, entering,
                        [this] { ++completions; });
  }
  // Checks every 60 Hz frame of a slide from `from` to `to` on `curve`, and
  // the last one exactly at the end of `duration`, after which the
  // completion comes.
  void expectFrames(const Rect &from, const Rect &to, double fromAlpha,
                    double toAlpha, double duration, const TimingCurve &curve) {
    double start = fake.clock.now();
    // 0.32 s gives ceil(19.2) = 20 frames and 0.18 s gives 11. The epsilon keeps a duration that
    // is a whole number of frames from gaining an extra one through rounding.
    int frames = static_cast<int>(std::ceil(duration * 60 - 1e-6));
    for (int frame = 1; frame <= frames; ++frame) {
      // The last frame is clamped to the duration, for example 0.32 s rather than 20/60 s.
      double t = std::min(frame / 60.0, duration);
      // Advances by the gap to the frame's absolute time, so small steps do not build up drift.
      fake.clock.advance(start + t - fake.clock.now());
      double p = curve.valueAt(t / duration);
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      EXPECT_NEAR(panel.currentFrame.origin.y,
                  from.origin.y + (to.origin.y - from.origin.y) * p, 1e-4);
      EXPECT_EQ(panel.currentFrame.origin.x, to.origin.x);
      EXPECT_NEAR(panel.currentAlpha, fromAlpha + (toAlpha - fromAlpha) * p,
                  1e-5);
      // The completion must come exactly with the last frame, not before it.
      EXPECT_EQ(completions, frame == frames ? 1 : 0);
    }
  }
};

} // namespace

TEST_F(RazodDisplaySlideTest, EnteringJumpsUpThenFollowsTheEnterCurve) {
  panel.currentFrame = target;
  panel.currentAlpha = 0;
  slide(true);
  EXPECT_EQ(panel.frames.front(), hidden) << "starts 40 points up at once";
  expectFrames(hidden, target, 0, 1, 0.32,
               TimingCurve(0.2f, 0.9f, 0.25f, 1.0f));
  EXPECT_EQ(panel.currentFrame, target);
  EXPECT_EQ(panel.currentAlpha, 1);
  // A further second brings no second completion and no movement.
  fake.clock.advance(1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(panel.currentFrame, target) << "the animation stopped";
}

TEST_F(RazodDisplaySlideTest, LeavingStartsWhereThePanelIsAndEaseIn) {
  Rect somewhere{{506, 490}, {500, 500}};
  panel.currentFrame = somewhere;
  slide(false);
  EXPECT_TRUE(panel.frames.empty()) << "no jump when leaving";
  expectFrames(somewhere, hidden, 1, 0, 0.18, TimingCurve(0.42, 0, 1, 1));
  EXPECT_EQ(panel.currentFrame, hidden);
  EXPECT_EQ(panel.currentAlpha, 0);
}

TEST_F(RazodDisplaySlideTest, ANewSlideInterruptsTheRunningOne) {
  panel.currentFrame = target;
  slide(false);
  // After 0.05 s the leaving slide is part way down when an entering slide replaces it.
  fake.clock.advance(0.05);
  Rect midway = panel.currentFrame;
  slide(true);
  fake.clock.runUntilIdle();
  EXPECT_EQ(completions, 1) << "the interrupted slide still completes";
  EXPECT_NE(midway, hidden);
  fake.clock.advance(0.5);
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(panel.currentFrame, target);
  EXPECT_EQ(panel.currentAlpha, 1);
}
