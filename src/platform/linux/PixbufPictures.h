#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Pictures.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace platform::linux_impl {

struct PixbufDeleter {
  void operator()(GdkPixbuf *pixbuf) const;
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// The size in the picture's header, read without allocating its pixels.
std::optional<PixelSize> pictureSize(const std::string &bytes);
// The picture decoded; its format is found from the bytes.
PixbufPtr decodePicture(const std::string &bytes);
std::optional<std::string> encodePNG(GdkPixbuf *pixbuf);

// Pictures through gdk-pixbuf, whose loaders may run on any thread.
class PixbufPictures : public Pictures {
public:
  std::optional<PixelSize> size(const std::string &bytes) override {
    return pictureSize(bytes);
  }
  std::optional<std::string> toPNG(const std::string &bytes) override;
};

} // namespace platform::linux_impl
