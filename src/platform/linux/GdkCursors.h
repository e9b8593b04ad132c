#pragma once

#include <vector>

#include "platform/Cursors.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// Named GDK cursors ("text", "pointer", "default") on the web views' windows.
// While a cursor is forced it is put back after every motion event the web
// view handles, so the page's own cursor changes never show.
class GdkCursors : public Cursors {
public:
  void install() override { installed_ = true; }
  void setForced(std::optional<CursorKind> cursor) override {
    forced_ = cursor;
  }
  void set(CursorKind cursor) override;

  // A widget whose window shows the cursor; called when a web view is made.
  void addTarget(GtkWidget *widget);

private:
  void apply(CursorKind cursor);

  bool installed_ = false;
  std::optional<CursorKind> forced_;
  std::vector<GtkWidget *> targets_;
};

} // namespace platform::linux_impl
