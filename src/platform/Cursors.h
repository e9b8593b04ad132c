#pragma once

#include <optional>

#include "platform/CursorKind.h"

namespace platform {

// The pointer's shape over the application's windows. While a cursor is
// forced, every cursor the application or its web content shows is replaced
// by the forced one.
class Cursors {
public:
  virtual ~Cursors() = default;
  // Installs what forcing needs; called once per process.
  virtual void install() = 0;
  virtual void setForced(std::optional<CursorKind> cursor) = 0;
  // Shows `cursor`, or the forced cursor when one is set.
  virtual void set(CursorKind cursor) = 0;
};

} // namespace platform
