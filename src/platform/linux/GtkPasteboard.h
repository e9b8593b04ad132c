#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/linux/GtkRuntime.h"

typedef struct _GtkClipboard GtkClipboard;
typedef struct _GtkSelectionData GtkSelectionData;

namespace platform::linux_impl {

// The CLIPBOARD selection through GtkClipboard. Each read asks the owner
// and runs a nested main loop until it answers, so the panel keeps drawing
// and handling events meanwhile. An owner that has not answered within
// `answerTimeout` seconds is given up on; further reads answer nothing at
// once until the clipboard changes hands or `giveUpFor` seconds pass.
class GtkPasteboard : public Pasteboard {
public:
  explicit GtkPasteboard(GtkRuntime &gtk, double answerTimeout = 2.0,
                         double giveUpFor = 10.0);
  ~GtkPasteboard() override;
  GtkPasteboard(const GtkPasteboard &) = delete;
  GtkPasteboard &operator=(const GtkPasteboard &) = delete;

  std::vector<std::string> filePaths() override;
  std::set<PasteboardType> availableTypes() override;
  std::optional<std::string> string() override;
  std::optional<std::string> data(PasteboardType type) override;
  bool ownerUnresponsive() override;
  void writePicture(const std::string &png) override;

  // The picture types whose bytes this machine's gdk-pixbuf can decode.
  static std::set<PasteboardType> decodablePictureTypes();

private:
  struct SelectionDeleter {
    void operator()(GtkSelectionData *data) const;
  };
  using Selection = std::unique_ptr<GtkSelectionData, SelectionDeleter>;

  GtkClipboard *clipboard();
  // The owner's answer for one target, or nothing (refused, not answered in
  // time, or no clipboard).
  Selection request(const std::string &target);
  std::vector<std::string> targets();
  // The first of `wanted` that `offered` holds.
  static std::optional<std::string>
  firstOffered(const std::vector<std::string> &offered,
               const std::vector<std::string> &wanted);

  GtkRuntime &gtk_;
  const double answerTimeout_;
  const double giveUpFor_;
  bool reading_ = false;
  double unresponsiveUntil_ = 0; // monotonic seconds
  unsigned long ownerChangeHandler_ = 0;
};

} // namespace platform::linux_impl
