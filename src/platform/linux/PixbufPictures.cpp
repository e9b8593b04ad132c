#include "platform/linux/PixbufPictures.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::linux_impl {

void PixbufDeleter::operator()(GdkPixbuf *pixbuf) const {
  g_object_unref(pixbuf);
}

namespace {

void onSizePrepared(GdkPixbufLoader *loader, gint width, gint height,
                    gpointer found) {
  *static_cast<std::optional<PixelSize> *>(found) = PixelSize{width, height};
  // A size of 0 × 0 tells the format's reader to stop here, before it
  // allocates any pixels.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

} // namespace

std::optional<PixelSize> pictureSize(const std::string &bytes) {
  std::optional<PixelSize> size;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &size);
  // Fed in pieces, so that a reader that decodes as the bytes come stops
  // once the header has passed.
  constexpr std::size_t kPiece = 64 * 1024;
  GError *error = nullptr;
  for (std::size_t at = 0; at < bytes.size() && !size; at += kPiece) {
    std::size_t length = std::min(kPiece, bytes.size() - at);
    if (!gdk_pixbuf_loader_write(
            loader, reinterpret_cast<const guchar *>(bytes.data() + at), length,
            &error))
      break;
  }
  g_clear_error(&error);
  // Readers that take the whole picture first read its header now.
  gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  g_object_unref(loader);
  if (size && (size->width <= 0 || size->height <= 0))
    size.reset();
  return size;
}

PixbufPtr decodePicture(const std::string &bytes) {
  GError *error = nullptr;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar *>(bytes.data()), bytes.size(),
      &error);
  g_clear_error(&error);
  bool closed = gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  PixbufPtr pixbuf;
  if (written && closed)
    if (GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader))
      pixbuf.reset(GDK_PIXBUF(g_object_ref(image)));
  g_object_unref(loader);
  return pixbuf;
}

std::optional<std::string> encodePNG(GdkPixbuf *pixbuf) {
  gchar *buffer = nullptr;
  gsize size = 0;
  GError *error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error,
                                 nullptr)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

std::optional<std::string> PixbufPictures::toPNG(const std::string &bytes) {
  if (PixbufPtr image = decodePicture(bytes))
    return encodePNG(image.get());
  return std::nullopt;
}

} // namespace platform::linux_impl
