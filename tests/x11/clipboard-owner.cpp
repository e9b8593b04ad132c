// Takes the CLIPBOARD selection and serves it like a desktop application:
//   clipboard-owner [--hang | --hang=TARGET | --silent] TARGET=FILE...
// Each TARGET is answered with the bytes of its FILE. "--hang" never
// answers a request for content, "--hang=TARGET" only one for TARGET;
// "--silent" answers nothing at all, not even the list of targets. Prints
// "ready" once it owns the clipboard and exits when another program takes it.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Offer {
  std::string target;
  std::string bytes;
};

std::vector<Offer> offers;
bool hang = false;
std::string hangOn; // the one target not answered, when given

void provide(GtkClipboard *, GtkSelectionData *data, guint index, gpointer) {
  const Offer &offer = offers.at(index);
  if (hang || offer.target == hangOn)
    for (;;)
      pause();
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar *>(offer.bytes.data()),
                         static_cast<gint>(offer.bytes.size()));
}

void lost(GtkClipboard *, gpointer) { gtk_main_quit(); }

} // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hang") {
      hang = true;
      continue;
    }
    if (arg.rfind("--hang=", 0) == 0) {
      hangOn = arg.substr(7);
      continue;
    }
    if (arg == "--silent") {
      silent = true;
      continue;
    }
    auto equals = arg.find('=');
    std::ifstream in(arg.substr(equals + 1), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    offers.push_back({arg.substr(0, equals), bytes.str()});
  }
  std::vector<GtkTargetEntry> entries;
  for (guint i = 0; i < offers.size(); ++i)
    entries.push_back({const_cast<gchar *>(offers[i].target.c_str()), 0, i});
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, entries.data(), entries.size(),
                                   provide, lost, nullptr))
    return 1;
  gdk_display_flush(gdk_display_get_default());
  std::printf("ready\n");
  std::fflush(stdout);
  if (silent)
    for (;;)
      pause();
  gtk_main();
  return 0;
}
