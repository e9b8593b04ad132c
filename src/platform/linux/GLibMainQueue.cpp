#include "platform/linux/GLibMainQueue.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace platform::linux_impl {

namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<Task *>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task *>(data); }

guint milliseconds(double seconds) {
  return seconds <= 0 ? 0 : static_cast<guint>(std::lround(seconds * 1000));
}

class GLibTimer : public Timer, public std::enable_shared_from_this<GLibTimer> {
public:
  explicit GLibTimer(Task task) : task_(std::move(task)) {}

  void start(double interval, double tolerance, const MonotonicClock &clock) {
    if (tolerance > 0 && tolerance < 1.0) {
      startLenient(interval, tolerance, clock);
      return;
    }
    guint ms = std::max(1u, milliseconds(interval));
    // The timer holds itself until it is invalidated.
    auto *self = new std::shared_ptr<GLibTimer>(shared_from_this());
    auto fire = [](gpointer data) -> gboolean {
      return (*static_cast<std::shared_ptr<GLibTimer> *>(data))->tick()
                 ? G_SOURCE_CONTINUE
                 : G_SOURCE_REMOVE;
    };
    auto release = [](gpointer data) {
      delete static_cast<std::shared_ptr<GLibTimer> *>(data);
    };
    // Whole-second timers with a loose tolerance may be coalesced by GLib.
    if (tolerance >= 1.0 && ms % 1000 == 0)
      source_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, ms / 1000, fire,
                                           self, release);
    else
      source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fire, self, release);
  }

  // Main thread only; safe from inside the timer's own task, where GLib
  // keeps the source alive until the task returns.
  void invalidate() override {
    if (!valid_)
      return;
    valid_ = false;
    g_source_remove(source_);
  }

  bool isValid() const override { return valid_; }

private:
  // Runs the task; false once the timer has been invalidated.
  bool tick() {
    if (!valid_)
      return false;
    task_();
    return valid_;
  }

  // Ticks on the times start + k * interval, each on the first pass of the
  // main loop from that time on and by `tolerance` after it at the latest;
  // times missed meanwhile are skipped.
  void startLenient(double interval, double tolerance,
                    const MonotonicClock &clock) {
    auto every =
        std::max<std::int64_t>(1, std::llround(interval * G_USEC_PER_SEC));
    auto leeway = std::llround(tolerance * G_USEC_PER_SEC);
    next_ = clock() + every;
    // The source holds the timer until it is invalidated.
    GSource *source = attachDeadlineSource(
        "repeating timer", clock,
        [this, leeway] {
          return std::optional<Deadline>({next_, next_ + leeway});
        },
        [self = shared_from_this(), every, clock] {
          self->next_ += ((clock() - self->next_) / every + 1) * every;
          self->tick();
        });
    source_ = g_source_get_id(source);
    g_source_unref(source);
  }

  Task task_;
  bool valid_ = true;
  guint source_ = 0;
  std::int64_t next_ = 0;
};

} // namespace

GLibMainQueue::GLibMainQueue(MonotonicClock clock)
    : clock_(clockOrMonotonicTime(std::move(clock))) {}

void GLibMainQueue::async(Task task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task(std::move(task)),
                  deleteTask);
}

void GLibMainQueue::after(double seconds, Task task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), runOnce,
                     new Task(std::move(task)), deleteTask);
}

double GLibMainQueue::now() {
  return static_cast<double>(clock_()) / G_USEC_PER_SEC;
}

std::shared_ptr<Timer> GLibMainQueue::repeating(double interval,
                                                double tolerance, Task task) {
  auto timer = std::make_shared<GLibTimer>(std::move(task));
  timer->start(interval, tolerance, clock_);
  return timer;
}

} // namespace platform::linux_impl
