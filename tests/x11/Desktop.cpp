/*
 * Helpers for the X11 desktop tests: private temporary folders, whole-file reads and writes,
 * running programs while the default main context keeps spinning, a child process that owns the
 * clipboard, and pictures that gdk-pixbuf makes, measures or is given false header sizes for.
 * runProgram and ClipboardOwner both build a null-terminated argv through argvOf and read the
 * child's standard output pipe. runProgram waits through spinUntil, so this process can still
 * answer clipboard requests from the child it runs. emptyClipboard and waitForInputGrab each open
 * their own Xlib connection and close it before returning.
 */
#include "Desktop.h"

#include <X11/Xlib.h>
#include <filesystem>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sstream>
#include <unistd.h>

#include "MainLoop.h"

TempFolder::TempFolder() {
  // mkdtemp rewrites the six X's in place, so the name must be a writable array.
  char name[] = "/tmp/zarvo-x11-XXXXXX";
  path = mkdtemp(name);
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Owner permissions are added first so that folders a test made unreadable can still be emptied;
  // the error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path, error);
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool spinUntil(const std::function<bool()> &done, double seconds) {
  return spinMainLoopUntil(done, seconds);
}

namespace {

// The pointers borrow from `argv`, so its strings must outlive their use; the trailing null ends
// the list for g_subprocess_newv.
std::vector<const char *> argvOf(const std::vector<std::string> &argv) {
  std::vector<const char *> pointers;
  for (const auto &arg : argv)
    pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

std::optional<std::string> runProgram(const std::vector<std::string> &argv,
                                      double seconds) {
  GError *error = nullptr;
  auto pointers = argvOf(argv);
  GSubprocess *process = g_subprocess_newv(
      pointers.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!process) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Lives on this stack frame; the callback fills it and sets done last.
  struct Result {
    bool done = false;
    bool ok = false;
    std::string out;
  } result;
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject *source, GAsyncResult *res, gpointer data) {
        auto &result = *static_cast<Result *>(data);
        GBytes *out = nullptr;
        result.ok = g_subprocess_communicate_finish(G_SUBPROCESS(source), res,
                                                    &out, nullptr, nullptr);
        if (out) {
          gsize size = 0;
          auto *bytes = static_cast<const char *>(g_bytes_get_data(out, &size));
          result.out.assign(bytes, size);
          g_bytes_unref(out);
        }
        result.done = true;
      },
      &result);
  // A program that finishes fills `result` within `seconds`; otherwise it is killed, and the
  // callback gets up to 5 more seconds to run.
  bool finished = spinUntil([&] { return result.done; }, seconds);
  if (!finished) {
    g_subprocess_force_exit(process);
    spinUntil([&] { return result.done; }, 5);
  }
  // Success needs all four: finishing in time, a completed pipe read, a normal exit and status 0.
  // So a killed program gives nullopt even if it wrote output.
  bool succeeded = finished && result.ok &&
                   g_subprocess_get_if_exited(process) &&
                   g_subprocess_get_exit_status(process) == 0;
  g_object_unref(process);
  if (!succeeded)
    return std::nullopt;
  return result.out;
}

ClipboardOwner::ClipboardOwner(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv{CLIPBOARD_OWNER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto pointers = argvOf(argv);
  GError *error = nullptr;
  auto *process = g_subprocess_newv(pointers.data(),
                                    G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  g_clear_error(&error);
  if (!process)
    return;
  process_ = process;
  GDataInputStream *lines =
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  // Blocks until the helper prints its first line; only the exact line "ready" marks it as owning
  // the clipboard.
  char *line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
  ready_ = line && std::string(line) == "ready";
  g_free(line);
  g_object_unref(lines);
}

ClipboardOwner::~ClipboardOwner() {
  if (!process_)
    return;
  auto *process = static_cast<GSubprocess *>(process_);
  // Killing and reaping the helper disconnects it from X, which ends its clipboard ownership.
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
}

void emptyClipboard() {
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return;
  // An owner of None leaves CLIPBOARD without an owner; XSync makes the request reach the server
  // before the connection closes.
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None,
                     CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

std::string pictureBytes(const std::string &format, int width, int height) {
  // An opaque RGB picture of one colour, 8 bits per sample; only its size and format matter to the
  // tests.
  GdkPixbuf *pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar *buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format.c_str(), nullptr,
                            nullptr);
  // A null buffer is replaced by an empty literal, so the string is never built from null.
  std::string bytes(buffer ? buffer : "", size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

std::optional<std::pair<int, int>> pictureSize(const std::string &bytes) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader,
                          reinterpret_cast<const guchar *>(bytes.data()),
                          bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so only the loader is released; bytes that do not decode
  // give nullopt.
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  std::optional<std::pair<int, int>> size;
  if (pixbuf)
    size.emplace(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  g_object_unref(loader);
  return size;
}

bool waitForInputGrab(double seconds) {
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  Window root = DefaultRootWindow(display);
  // Monotonic time is in microseconds, so 10 seconds sets the deadline 10,000,000 later.
  gint64 deadline =
      g_get_monotonic_time() + gint64(seconds * G_TIME_SPAN_SECOND);
  bool grabbed = false;
  while (!grabbed && g_get_monotonic_time() < deadline) {
    // A probe grab that succeeds is let go at once.
    int pointer =
        XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess)
      XUngrabPointer(display, CurrentTime);
    int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync,
                                 GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess)
      XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    // Only AlreadyGrabbed on both probes counts as another client holding the grabs; otherwise the
    // probe retries every 20 ms.
    grabbed = pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed;
    if (!grabbed)
      usleep(20000);
  }
  XCloseDisplay(display);
  return grabbed;
}

namespace {

// Writes the most significant byte first: 20000 with length 4 gives 00 00 4E 20.
void putBigEndian(std::string &bytes, std::size_t at, std::uint32_t value,
                  int length) {
  for (int i = 0; i < length; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * (length - 1 - i)));
}

// The CRC-32 that PNG chunks carry, computed one bit at a time: the mask is all ones only when the
// low bit is set, and the result is inverted at the end.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

} // namespace

std::string withAnnouncedSize(std::string picture, std::uint32_t width,
                              std::uint32_t height) {
  // After the 8-byte signature come the first chunk's 4-byte length and 4-byte type, so the width
  // sits at 16 and the height at 20.
  if (picture.starts_with("\x89PNG")) {
    // The IHDR chunk comes first: its width and height, then its checksum.
    putBigEndian(picture, 16, width, 4);
    putBigEndian(picture, 20, height, 4);
    // The checksum covers the type and the 13 data bytes, 17 bytes starting at offset 12, and sits
    // right after them at 29.
    putBigEndian(picture, 29, crc32(std::string_view(picture).substr(12, 17)),
                 4);
    return picture;
  }
  // JPEG: the start-of-frame segment holds the height, then the width.
  for (std::size_t at = 2; at + 9 < picture.size(); ++at)
    if (static_cast<unsigned char>(picture[at]) == 0xFF &&
        (static_cast<unsigned char>(picture[at + 1]) & 0xFE) == 0xC0) {
      // The mask matches markers 0xC0 and 0xC1. After the marker come a 2-byte length and a
      // precision byte, so the height is at +5 and the width at +7; the loop bound keeps +8 in
      // range.
      putBigEndian(picture, at + 5, height, 2);
      putBigEndian(picture, at + 7, width, 2);
      break;
    }
  return picture;
}
