#pragma once

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/linux/DesktopNotices.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/SessionBusActions.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// The main loop, termination (also on SIGTERM, SIGINT and SIGHUP) and modal
// alerts. GTK comes up right after the launch sequence's first steps.
class GtkMainLoop : public Application, public Alert {
public:
  GtkMainLoop(GtkRuntime &gtk, Log &log, DesktopNotices &notices,
              SessionBusActions &busActions)
      : gtk_(gtk), log_(log), notices_(notices), busActions_(busActions) {}

  void run(ApplicationLifecycle lifecycle) override;
  void terminate() override;
  void activateIgnoringOtherApps() override;
  void runModal(const AlertContent &content) override;
  void notify(const std::string &summary, const std::string &body) override {
    notices_.notify(summary, body);
  }
  // An action the command line asked for, run once launching has finished.
  void setLaunchAction(std::string action) {
    launchAction_ = std::move(action);
  }

  // 0, or 1 when the display could not be opened.
  int exitStatus() const { return exitStatus_; }

private:
  GtkRuntime &gtk_;
  Log &log_;
  DesktopNotices &notices_;
  SessionBusActions &busActions_;
  std::string launchAction_;
  ApplicationLifecycle lifecycle_;
  GMainLoop *loop_ = nullptr;
  bool terminating_ = false;
  int exitStatus_ = 0;
  GtkWidget *modalDialog_ = nullptr;
};

// Shows an alert before the application has started, with GTK brought up
// for it alone, and returns once the user dismissed it; nothing shows when
// the display cannot be opened.
void runStartUpAlert(const AlertContent &content);

} // namespace platform::linux_impl
