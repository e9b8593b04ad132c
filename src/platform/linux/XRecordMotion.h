#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/MotionInterest.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct xcb_connection_t xcb_connection_t;

namespace platform::linux_impl {

// Pointer motion anywhere on the X display, with its position, from the
// RECORD extension: the server sends each motion over a connection of its
// own, so following the pointer needs no question to the server per event.
// A thread of its own reads the records and hands on, on the main thread,
// only the moves the interest asks for: a pointer moving far from it wakes
// nothing else. Like GDK's own motion events, motion is handed on at most
// once per display frame, at its last position: the first motion after a
// rest at once, the motions of a frame at its end.
class XRecordMotion {
public:
  // `leftButtonDown`: the logical left button is held (a drag); the server
  // keeps the state after its button map.
  using Handler =
      std::function<void(int rootX, int rootY, bool leftButtonDown)>;

  // Null when the X server has no RECORD extension or refuses the context.
  static std::unique_ptr<XRecordMotion> start(GdkDisplay *display,
                                              Handler handler);
  ~XRecordMotion();
  // Hands on, at once, motion that came before an event about to be handed
  // on (a button press or release) but is still held for the frame's end.
  void catchUp();
  // While the pointer is over one of our windows, whose motion GDK delivers,
  // the records are only drained, a few times a second. Back at full rate,
  // what was recorded meanwhile is dropped: it came from over our window.
  void setQuiet(bool quiet);
  // In root-window device pixels.
  void setInterest(std::optional<MotionInterest> interest);
  XRecordMotion(const XRecordMotion &) = delete;
  XRecordMotion &operator=(const XRecordMotion &) = delete;

private:
  struct Move {
    int rootX;
    int rootY;
    bool leftButtonDown;
  };

  XRecordMotion(xcb_connection_t *control, xcb_connection_t *data,
                unsigned context, Handler handler);
  void read();
  void take(const void *reply);
  void drain();
  bool readMoves();
  unsigned frameDone();
  void wakeReader();
  static int ready(int fd, unsigned condition, void *self);
  void handOnPending();

  xcb_connection_t *control_;
  xcb_connection_t *data_;
  unsigned context_;
  // The request on the data connection whose replies are the records.
  unsigned records_ = 0;
  Handler handler_;
  // Event counters: the main thread wakes the reader (a change of pace, the
  // end), the reader wakes the main thread (a move to hand on).
  int wakeReader_ = -1;
  int wakeMain_ = -1;
  unsigned readySource_ = 0;
  std::thread reader_;

  // Shared by the reader and the main thread.
  std::mutex mutex_;
  bool stopping_ = false;
  bool quiet_ = false;
  bool moved_ = false;
  Move last_{};
  std::optional<Move> pending_;
  bool mainWoken_ = false;
  MotionInterestFilter interest_;
};

} // namespace platform::linux_impl
