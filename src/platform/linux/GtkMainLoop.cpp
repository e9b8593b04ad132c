#include "platform/linux/GtkMainLoop.h"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace platform::linux_impl {

namespace {

// Runs `action` once from the main loop at `priority`.
template <typename Action> void idle(int priority, Action action) {
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<Action *>(data))();
        return G_SOURCE_REMOVE;
      },
      new Action(std::move(action)),
      [](gpointer data) { delete static_cast<Action *>(data); });
}

} // namespace

void GtkMainLoop::run(ApplicationLifecycle lifecycle) {
  lifecycle_ = std::move(lifecycle);
  loop_ = g_main_loop_new(nullptr, FALSE);
  auto onSignal = [](gpointer data) -> gboolean {
    static_cast<GtkMainLoop *>(data)->terminate();
    return G_SOURCE_CONTINUE;
  };
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, onSignal, this);

  idle(G_PRIORITY_HIGH, [this] {
    if (lifecycle_.didFinishLaunching)
      lifecycle_.didFinishLaunching();
    auto activate = [this](const std::string &action) {
      if (lifecycle_.activateAction)
        lifecycle_.activateAction(action);
    };
    busActions_.start(activate);
    if (!launchAction_.empty())
      activate(launchAction_);
    // After everything the launch sequence queued, so the server is already
    // starting while GTK loads.
    idle(G_PRIORITY_DEFAULT_IDLE, [this] {
      if (!gtk_.ensure()) {
        log_.line("[ZarvoRazod] Cannot open the display: is DISPLAY set to a "
                  "running X server?");
        exitStatus_ = 1;
        terminate();
      }
    });
  });
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
}

void GtkMainLoop::terminate() {
  if (terminating_)
    return;
  terminating_ = true;
  if (lifecycle_.willTerminate)
    lifecycle_.willTerminate();
  // An alert still on screen has nothing left to ask.
  if (modalDialog_)
    gtk_dialog_response(GTK_DIALOG(modalDialog_), GTK_RESPONSE_CLOSE);
  if (loop_)
    g_main_loop_quit(loop_);
}

void GtkMainLoop::activateIgnoringOtherApps() {
  // Raising happens per window: the alert is presented above everything and
  // the panel keeps itself above other windows.
}

namespace {

GtkWidget *newAlertDialog(const AlertContent &content) {
  GtkWidget *dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", content.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           content.informativeText.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), content.button.c_str(),
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), "Quorin");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}

} // namespace

void GtkMainLoop::runModal(const AlertContent &content) {
  if (!gtk_.ensure()) {
    log_.line(content.message + " " + content.informativeText);
    return;
  }
  GtkWidget *dialog = newAlertDialog(content);
  modalDialog_ = dialog;
  gtk_dialog_run(GTK_DIALOG(dialog));
  modalDialog_ = nullptr;
  gtk_widget_destroy(dialog);
}

void runStartUpAlert(const AlertContent &content) {
  if (!gtk_init_check(nullptr, nullptr))
    return;
  GtkWidget *dialog = newAlertDialog(content);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

} // namespace platform::linux_impl
