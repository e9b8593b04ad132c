/*
 * Picks the panel's screen, computes where it hangs and the notch's size, and runs the slide. A
 * slide is a SlideRun kept as the panel's animation: a 60 Hz ticker interpolates frame and alpha
 * along a timing curve, and a one-shot timer at the duration lands the end values and ends the
 * run. Both hold the run weakly.
 */
#include "presentation/RazodDisplay.h"

#include <algorithm>

#include "presentation/TimingCurve.h"

namespace {

constexpr double kSlideOffset = 40;
constexpr double kEnterDuration = 0.32;
constexpr double kLeaveDuration = 0.18;
constexpr double kFrameInterval = 1.0 / 60;
// Control points given in single precision, as the platform's curves take them.
constexpr TimingCurve kEnterCurve(0.2f, 0.9f, 0.25f, 1.0f);
constexpr TimingCurve kEaseIn(0.42, 0, 1, 1);

// Half-open on each axis, so a point on the border between adjoining screens belongs to only one
// of them.
bool holds(const platform::Rect &r, platform::Point p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width &&
         p.y > r.origin.y && p.y <= r.origin.y + r.size.height;
}

double lerp(double from, double to, double progress) {
  return from + (to - from) * progress;
}

platform::Rect lerp(const platform::Rect &from, const platform::Rect &to,
                    double progress) {
  return {{lerp(from.origin.x, to.origin.x, progress),
           lerp(from.origin.y, to.origin.y, progress)},
          {lerp(from.size.width, to.size.width, progress),
           lerp(from.size.height, to.size.height, progress)}};
}

// One slide in progress: a 60 Hz ticker that moves the panel along the
// curve. Ending it, at the end or by interruption, queues the completion.
struct SlideRun : platform::Timer {
  // Serves interruption and natural end alike: the ticker stops each time, but only the first call
  // queues the completion, which is moved out so it runs once.
  void invalidate() override {
    if (ticker)
      ticker->invalidate();
    if (finished)
      return;
    finished = true;
    if (completion)
      queue->async(std::move(completion));
  }
  bool isValid() const override { return !finished; }

  platform::MainQueue *queue = nullptr;
  std::shared_ptr<platform::Timer> ticker;
  platform::Rect fromFrame, toFrame;
  double fromAlpha = 1, toAlpha = 1, start = 0, duration = 0;
  const TimingCurve *curve = nullptr;
  std::function<void()> completion;
  bool finished = false;
};

} // namespace

namespace RazodDisplay {

std::optional<platform::Screen> primary(platform::Screens &screens) {
  const auto &list = screens.screens();
  for (const auto &s : list)
    if (s.safeAreaTopInset > 0)
      return s;
  if (!list.empty())
    return list.front();
  return screens.mainScreen();
}

std::optional<platform::Screen> screen(platform::Screens &screens,
                                       platform::Point point) {
  for (const auto &s : screens.screens())
    if (holds(s.frame, point))
      return s;
  return std::nullopt;
}

std::optional<platform::Screen> underMouse(platform::Screens &screens) {
  if (auto s = screen(screens, screens.mouseLocation()))
    return s;
  return primary(screens);
}

std::optional<platform::Screen> preferred(platform::Screens &screens,
                                          platform::UserDefaults &defaults) {
  if (defaults.stringValue("quorin.display") == "builtin")
    return primary(screens);
  return underMouse(screens);
}

std::optional<platform::Screen>
chosen(platform::Screens &screens, platform::UserDefaults &defaults,
       const std::optional<platform::Screen> &given) {
  // Returns the connected entry rather than `given`, so a screen whose frame or insets changed is
  // used as it is now.
  if (given)
    for (const auto &screen : screens.screens())
      if (id(screen) == id(*given))
        return screen;
  return preferred(screens, defaults);
}

std::uint32_t id(const platform::Screen &screen) {
  return screen.displayNumber;
}

platform::Rect frame(const platform::Screen &screen, platform::Size size) {
  const auto &f = screen.frame;
  // A 1512×982 screen at the origin and a 500×500 panel give x = 756 − 250 = 506 and y = 982 − 500
  // = 482.
  return {{f.origin.x + f.size.width / 2 - size.width * 0.5,
           f.origin.y + f.size.height - size.height},
          size};
}

std::pair<double, double> geometry(const platform::Screen &screen) {
  if (screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
    // For example 1512 − 664 − 664 = 184 lies inside the range, so the width is 184.
    double w = screen.frame.size.width -
               screen.auxiliaryTopLeftArea->size.width -
               screen.auxiliaryTopRightArea->size.width;
    if (w > 100 && w < 320)
      return {w, std::max(screen.safeAreaTopInset, 32.0)};
  }
  return {185, 32};
}

void slide(platform::Panel &panel, platform::MainQueue &mainQueue,
           platform::Rect target, bool entering,
           std::function<void()> completion) {
  platform::Rect hidden = target;
  hidden.origin.y += kSlideOffset;
  // Entering jumps to the hidden frame first, so it always starts 40 points up, even when it
  // interrupts a leaving slide halfway.
  if (entering)
    panel.setFrame(hidden);
  // A running slide stops where it is; its completion still comes.
  if (panel.animation)
    panel.animation->invalidate();

  auto run = std::make_shared<SlideRun>();
  run->queue = &mainQueue;
  // Read after the jump: a leaving slide starts wherever the panel stands, and alpha always starts
  // from the panel's current one.
  run->fromFrame = panel.frame();
  run->toFrame = entering ? target : hidden;
  run->fromAlpha = panel.alpha();
  run->toAlpha = entering ? 1.0 : 0.0;
  run->start = mainQueue.now();
  run->duration = entering ? kEnterDuration : kLeaveDuration;
  run->curve = entering ? &kEnterCurve : &kEaseIn;
  run->completion = std::move(completion);

  std::weak_ptr<SlideRun> weak = run;
  platform::Panel *animated = &panel;
  // Frames at 60 Hz, and a last one exactly when the duration is over.
  run->ticker = mainQueue.repeating(kFrameInterval, 0, [weak, animated] {
    auto run = weak.lock();
    if (!run || run->finished)
      return;
    double elapsed = run->queue->now() - run->start;
    // Elapsed over duration is linear progress, reshaped by the curve; a curve value of 0.5 moves
    // an entering panel bound for y 1000 from 1040 to 1020.
    double progress = run->curve->valueAt(elapsed / run->duration);
    animated->setFrame(lerp(run->fromFrame, run->toFrame, progress));
    animated->setAlpha(lerp(run->fromAlpha, run->toAlpha, progress));
  });
  // Lands the exact end values, which 60 Hz ticks can miss, then ends the run.
  mainQueue.after(run->duration, [weak, animated] {
    auto run = weak.lock();
    if (!run || run->finished)
      return;
    animated->setFrame(run->toFrame);
    animated->setAlpha(run->toAlpha);
    run->invalidate();
  });
  // The panel's reference is the only strong one, so replacing it silences the old run's
  // callbacks.
  panel.animation = run;
}

} // namespace RazodDisplay
