#pragma once

#include <functional>
#include <memory>

typedef struct _GdkDisplay GdkDisplay;
typedef struct xcb_connection_t xcb_connection_t;

namespace platform::linux_impl {

// Pointer motion anywhere on the X display, with its position, from the
// RECORD extension: the server sends each motion over a connection of its
// own, so following the pointer needs no question to the server per event.
// Like GDK's own motion events, motion is handed on at most once per display
// frame, at its last position: the first motion after a rest at once, the
// motions of a frame at its end.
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
  void catchUp() { handOn(); }
  // While the pointer is over one of our windows, whose motion GDK delivers,
  // the records are only drained, a few times a second. Back at full rate,
  // what was recorded meanwhile is dropped: it came from over our window.
  void setQuiet(bool quiet);
  XRecordMotion(const XRecordMotion &) = delete;
  XRecordMotion &operator=(const XRecordMotion &) = delete;

private:
  XRecordMotion(xcb_connection_t *control, xcb_connection_t *data,
                unsigned context, Handler handler);
  void take(const void *reply);
  void listen();
  unsigned period() const;
  void startFrame();
  void drain();
  bool handOn();
  static int readable(int fd, unsigned condition, void *self);
  static int frameEnded(void *self);

  xcb_connection_t *control_;
  xcb_connection_t *data_;
  unsigned context_;
  // The request on the data connection whose replies are the records.
  unsigned records_ = 0;
  Handler handler_;
  // The connection's watch, or the timer of the frame under way.
  unsigned source_ = 0;
  // The period of the frame timer running, which a change of pace replaces.
  unsigned framePeriod_ = 0;
  bool quiet_ = false;
  bool moved_ = false;
  int rootX_ = 0;
  int rootY_ = 0;
  bool leftButtonDown_ = false;
};

} // namespace platform::linux_impl
