#pragma once

#include "platform/Alert.h"
#include "platform/Application.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// The GTK main loop, termination (also on SIGTERM, SIGINT and SIGHUP) and
// modal alerts. gtk_init must have succeeded before it is used.
class GtkShell : public Application, public Alert {
public:
  void run(ApplicationLifecycle lifecycle) override;
  void terminate() override;
  void activateIgnoringOtherApps() override;
  void runModal(const AlertContent &content) override;

private:
  ApplicationLifecycle lifecycle_;
  bool terminating_ = false;
  GtkWidget *modalDialog_ = nullptr;
};

} // namespace platform::linux_impl
