#include "platform/linux/GtkPasteboard.h"

#include "platform/linux/PixbufPictures.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <utility>

namespace platform::linux_impl {

namespace {

const std::vector<std::string> kURIListTargets = {"text/uri-list"};
const std::vector<std::string> kGnomeFilesTargets = {
    "x-special/gnome-copied-files"};
const std::vector<std::string> kTextTargets = {"text/plain;charset=utf-8",
                                               "UTF8_STRING",
                                               "text/plain",
                                               "STRING",
                                               "TEXT",
                                               "COMPOUND_TEXT"};

// The clipboard targets behind each type, most precise first.
const std::vector<std::string> &targetsFor(PasteboardType type) {
  static const std::vector<std::string> png = {"image/png"};
  static const std::vector<std::string> tiff = {"image/tiff"};
  static const std::vector<std::string> jpeg = {"image/jpeg", "image/jpg"};
  static const std::vector<std::string> heic = {"image/heic", "image/heif"};
  // HTML first: it is what a web view's paste asks for.
  static const std::vector<std::string> rich = {
      "text/html", "text/rtf", "application/rtf", "text/richtext"};
  switch (type) {
  case PasteboardType::PNG:
    return png;
  case PasteboardType::TIFF:
    return tiff;
  case PasteboardType::JPEG:
    return jpeg;
  case PasteboardType::HEIC:
    return heic;
  case PasteboardType::String:
    return kTextTargets;
  case PasteboardType::RichText:
    return rich;
  }
  return png;
}

constexpr PasteboardType kPictureTypes[] = {
    PasteboardType::PNG, PasteboardType::TIFF, PasteboardType::JPEG,
    PasteboardType::HEIC};

double monotonicSeconds() {
  return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

// One request's state, shared by the waiting reader and GTK's callback,
// which may come long after the reader gave up.
struct Pending {
  bool done = false;
  bool abandoned = false;
  GtkSelectionData *answer = nullptr;
  GMainLoop *loop = nullptr;
  ~Pending() {
    if (answer)
      gtk_selection_data_free(answer);
  }
};

void onContents(GtkClipboard *, GtkSelectionData *data, gpointer user) {
  std::unique_ptr<std::shared_ptr<Pending>> holder(
      static_cast<std::shared_ptr<Pending> *>(user));
  Pending &pending = **holder;
  pending.done = true;
  if (pending.abandoned)
    return;
  if (data && gtk_selection_data_get_length(data) >= 0)
    pending.answer = gtk_selection_data_copy(data);
  if (pending.loop)
    g_main_loop_quit(pending.loop);
}

struct Deadline {
  GMainLoop *loop;
  bool passed = false;
};

std::string bytesOf(GtkSelectionData *data) {
  const guchar *bytes = gtk_selection_data_get_data(data);
  gint length = gtk_selection_data_get_length(data);
  if (!bytes || length <= 0)
    return {};
  return std::string(reinterpret_cast<const char *>(bytes),
                     static_cast<size_t>(length));
}

// A local path for a file:// address on this machine.
std::optional<std::string> localPath(const char *uri) {
  char *host = nullptr;
  GError *error = nullptr;
  char *path = g_filename_from_uri(uri, &host, &error);
  g_clear_error(&error);
  std::optional<std::string> result;
  if (path && (!host || g_ascii_strcasecmp(host, "localhost") == 0 ||
               g_strcmp0(host, g_get_host_name()) == 0))
    result = path;
  g_free(path);
  g_free(host);
  return result;
}

std::vector<std::string> localPaths(char **uris) {
  std::vector<std::string> paths;
  for (char **uri = uris; uri && *uri; ++uri)
    if (auto path = localPath(*uri))
      paths.push_back(*path);
  return paths;
}

// The largest picture offered in formats derived from its PNG: each such
// request decodes it again, on the main thread.
constexpr std::int64_t kLargestDerivedPicture = 100'000'000;

// What this process offers while it owns the clipboard: the PNG bytes only,
// so that no decoded picture is kept while nobody asks for one.
struct Offer {
  std::string png;
};

void provide(GtkClipboard *, GtkSelectionData *data, guint, gpointer user) {
  auto &offer = *static_cast<Offer *>(user);
  GdkAtom target = gtk_selection_data_get_target(data);
  if (target == gdk_atom_intern_static_string("image/png"))
    gtk_selection_data_set(data, target, 8,
                           reinterpret_cast<const guchar *>(offer.png.data()),
                           static_cast<gint>(offer.png.size()));
  else if (PixbufPtr image = decodePicture(offer.png))
    gtk_selection_data_set_pixbuf(data, image.get());
}

void release(GtkClipboard *, gpointer user) {
  delete static_cast<Offer *>(user);
}

} // namespace

void GtkPasteboard::SelectionDeleter::operator()(GtkSelectionData *data) const {
  gtk_selection_data_free(data);
}

GtkPasteboard::GtkPasteboard(GtkRuntime &gtk, double answerTimeout,
                             double giveUpFor)
    : gtk_(gtk), answerTimeout_(answerTimeout), giveUpFor_(giveUpFor) {}

GtkPasteboard::~GtkPasteboard() {
  if (ownerChangeHandler_)
    g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                ownerChangeHandler_);
}

GtkClipboard *GtkPasteboard::clipboard() {
  if (!gtk_.ensure())
    return nullptr;
  GtkClipboard *board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!ownerChangeHandler_)
    ownerChangeHandler_ = g_signal_connect_swapped(
        board, "owner-change",
        G_CALLBACK(+[](GtkPasteboard *self) { self->unresponsiveUntil_ = 0; }),
        this);
  return board;
}

GtkPasteboard::Selection GtkPasteboard::request(const std::string &target) {
  GtkClipboard *board = clipboard();
  // A read from inside another read's wait (a second paste key, say) gets
  // nothing rather than stacking waits.
  if (!board || reading_ || monotonicSeconds() < unresponsiveUntil_)
    return nullptr;
  auto pending = std::make_shared<Pending>();
  reading_ = true;
  gtk_clipboard_request_contents(board, gdk_atom_intern(target.c_str(), FALSE),
                                 onContents,
                                 new std::shared_ptr<Pending>(pending));
  if (!pending->done) {
    Deadline deadline{g_main_loop_new(nullptr, FALSE)};
    pending->loop = deadline.loop;
    guint timer = g_timeout_add(
        static_cast<guint>(answerTimeout_ * 1000),
        [](gpointer data) -> gboolean {
          auto *deadline = static_cast<Deadline *>(data);
          deadline->passed = true;
          g_main_loop_quit(deadline->loop);
          return G_SOURCE_REMOVE;
        },
        &deadline);
    g_main_loop_run(deadline.loop);
    if (!deadline.passed)
      g_source_remove(timer);
    pending->loop = nullptr;
    g_main_loop_unref(deadline.loop);
  }
  reading_ = false;
  if (!pending->done) {
    pending->abandoned = true;
    unresponsiveUntil_ = monotonicSeconds() + giveUpFor_;
    return nullptr;
  }
  return Selection(std::exchange(pending->answer, nullptr));
}

std::vector<std::string> GtkPasteboard::targets() {
  std::vector<std::string> names;
  Selection answer = request("TARGETS");
  GdkAtom *atoms = nullptr;
  gint count = 0;
  if (answer && gtk_selection_data_get_targets(answer.get(), &atoms, &count)) {
    for (gint i = 0; i < count; ++i) {
      gchar *name = gdk_atom_name(atoms[i]);
      names.emplace_back(name);
      g_free(name);
    }
    g_free(atoms);
  }
  return names;
}

std::optional<std::string>
GtkPasteboard::firstOffered(const std::vector<std::string> &offered,
                            const std::vector<std::string> &wanted) {
  for (const auto &target : wanted)
    if (std::find(offered.begin(), offered.end(), target) != offered.end())
      return target;
  return std::nullopt;
}

std::vector<std::string> GtkPasteboard::filePaths() {
  auto offered = targets();
  if (firstOffered(offered, kURIListTargets)) {
    if (Selection answer = request(kURIListTargets.front())) {
      std::string text = bytesOf(answer.get());
      char **uris = g_uri_list_extract_uris(text.c_str());
      auto paths = localPaths(uris);
      g_strfreev(uris);
      if (!paths.empty())
        return paths;
    }
  }
  if (firstOffered(offered, kGnomeFilesTargets)) {
    // "copy" or "cut" on the first line, then one address per line.
    if (Selection answer = request(kGnomeFilesTargets.front())) {
      std::string text = bytesOf(answer.get());
      char **lines = g_strsplit(text.c_str(), "\n", -1);
      std::vector<std::string> paths;
      for (char **line = lines && *lines ? lines + 1 : lines; line && *line;
           ++line) {
        g_strstrip(*line);
        if (auto path = localPath(*line))
          paths.push_back(*path);
      }
      g_strfreev(lines);
      return paths;
    }
  }
  return {};
}

std::set<PasteboardType> GtkPasteboard::availableTypes() {
  auto offered = targets();
  std::set<PasteboardType> types;
  for (PasteboardType type :
       {PasteboardType::PNG, PasteboardType::TIFF, PasteboardType::JPEG,
        PasteboardType::HEIC, PasteboardType::String, PasteboardType::RichText})
    if (firstOffered(offered, targetsFor(type)))
      types.insert(type);
  return types;
}

std::optional<std::string> GtkPasteboard::string() {
  auto target = firstOffered(targets(), kTextTargets);
  if (!target)
    return std::nullopt;
  Selection answer = request(*target);
  if (!answer)
    return std::nullopt;
  guchar *text = gtk_selection_data_get_text(answer.get());
  if (!text)
    return std::nullopt;
  std::string result(reinterpret_cast<char *>(text));
  g_free(text);
  return result;
}

std::optional<std::string> GtkPasteboard::data(PasteboardType type) {
  auto target = firstOffered(targets(), targetsFor(type));
  if (!target)
    return std::nullopt;
  Selection answer = request(*target);
  if (!answer)
    return std::nullopt;
  return bytesOf(answer.get());
}

bool GtkPasteboard::ownerUnresponsive() {
  return monotonicSeconds() < unresponsiveUntil_;
}

void GtkPasteboard::writePicture(const std::string &png) {
  GtkClipboard *board = clipboard();
  if (!board)
    return;
  auto *offer = new Offer{png};
  auto size = pictureSize(png);
  // The derived formats include PNG, which is always served as given.
  GtkTargetList *list = gtk_target_list_new(nullptr, 0);
  if (size && size->pixels() <= kLargestDerivedPicture)
    gtk_target_list_add_image_targets(list, 0, TRUE);
  else
    gtk_target_list_add(list, gdk_atom_intern_static_string("image/png"), 0, 0);
  gint count = 0;
  GtkTargetEntry *entries = gtk_target_table_new_from_list(list, &count);
  if (gtk_clipboard_set_with_data(board, entries, count, provide, release,
                                  offer))
    // A clipboard manager may keep the picture after this process ends.
    gtk_clipboard_set_can_store(board, nullptr, 0);
  else
    delete offer;
  gtk_target_table_free(entries, count);
  gtk_target_list_unref(list);
}

std::set<PasteboardType> GtkPasteboard::decodablePictureTypes() {
  std::set<PasteboardType> types;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *item = formats; item; item = item->next) {
    gchar **mimeTypes = gdk_pixbuf_format_get_mime_types(
        static_cast<GdkPixbufFormat *>(item->data));
    for (gchar **mime = mimeTypes; mime && *mime; ++mime)
      for (PasteboardType type : kPictureTypes)
        if (firstOffered(targetsFor(type), {*mime}))
          types.insert(type);
    g_strfreev(mimeTypes);
  }
  g_slist_free(formats);
  return types;
}

} // namespace platform::linux_impl
