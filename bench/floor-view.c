// The floor the application is measured against: a plain 500 x 500 GTK
// window holding a WebKit view that loads one page, and nothing else.
//   floor-view URL X Y
// The window is placed with its top-left corner at root (X, Y). A load that
// fails (the server is not listening yet) is tried again after 20 ms; once
// the page has loaded, "load finished" is printed on standard output, after
// "load committed" when its document began (its scripts run from then on).
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char *url;
static gboolean failed;

static gboolean retry(gpointer view) {
  failed = FALSE;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  return G_SOURCE_REMOVE;
}

static gboolean on_failed(WebKitWebView *view, WebKitLoadEvent event, char *uri,
                          GError *error, gpointer data) {
  (void)view, (void)event, (void)uri, (void)error, (void)data;
  failed = TRUE;
  return TRUE; // no error page
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) {
    printf("load committed\n");
    fflush(stdout);
  }
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  if (failed) {
    g_timeout_add(20, retry, view);
    return;
  }
  printf("load finished\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor-view URL X Y\n");
    return 2;
  }
  url = argv[1];
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 500);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_failed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
