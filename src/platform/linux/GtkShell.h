#pragma once

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/linux/GtkRuntime.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// The main loop, termination (also on SIGTERM, SIGINT and SIGHUP) and modal
// alerts. GTK comes up right after the launch sequence's first steps.
class GtkShell : public Application, public Alert {
public:
  GtkShell(GtkRuntime &gtk, Log &log) : gtk_(gtk), log_(log) {}

  void run(ApplicationLifecycle lifecycle) override;
  void terminate() override;
  void activateIgnoringOtherApps() override;
  void runModal(const AlertContent &content) override;

  // 0, or 1 when the display could not be opened.
  int exitStatus() const { return exitStatus_; }

private:
  GtkRuntime &gtk_;
  Log &log_;
  ApplicationLifecycle lifecycle_;
  GMainLoop *loop_ = nullptr;
  bool terminating_ = false;
  int exitStatus_ = 0;
  GtkWidget *modalDialog_ = nullptr;
};

} // namespace platform::linux_impl
