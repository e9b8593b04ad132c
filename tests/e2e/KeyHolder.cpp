// Holds Alt+Space on the X display it is started on, as KDE Plasma's
// KRunner does: a passive grab on the root window with every combination
// of Caps Lock and Num Lock, made before anyone else asks. Prints "ready"
// once the server has granted it, then keeps the grab until it is ended.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>

int main() {
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return 1;
  Window root = DefaultRootWindow(display);
  KeyCode space = XKeysymToKeycode(display, XK_space);
  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask),
                         unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, space, Mod1Mask | locks, root, False, GrabModeAsync,
             GrabModeAsync);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
