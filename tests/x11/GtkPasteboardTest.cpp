/*
 * Tests the GTK pasteboard against a real X clipboard. For reads, a helper process offers each
 * target from a file in a private folder, and the pasteboard's file paths, types, strings and
 * picture bytes are checked. For writes, xclip reads back what the pasteboard offers. The fixture
 * empties the clipboard as it is built, so each test starts with no owner. Several tests time
 * their reads to show that an empty or unanswering clipboard costs at most one bounded wait,
 * during which the main loop keeps running.
 */
#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>

#include "Desktop.h"

using platform::PasteboardType;

namespace {

class GtkPasteboardTest : public ::testing::Test {
protected:
  GtkPasteboardTest() {
    EXPECT_TRUE(gtk.ensure());
    // Without this, a picture written by an earlier test could still be on offer.
    emptyClipboard();
  }
  // Offers each target with its bytes, as another application would.
  std::unique_ptr<ClipboardOwner>
  offer(const std::vector<std::pair<std::string, std::string>> &targets,
        const std::string &mode = "") {
    // The mode flag, when given, comes before the TARGET=FILE pairs; files are named offer0,
    // offer1 and so on, in target order.
    std::vector<std::string> arguments;
    if (!mode.empty())
      arguments.push_back(mode);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      std::string file = folder.path + "/offer" + std::to_string(i);
      writeFile(file, targets[i].second);
      arguments.push_back(targets[i].first + "=" + file);
    }
    auto owner = std::make_unique<ClipboardOwner>(arguments);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a helper that returns a
    // value.
    EXPECT_TRUE(owner->ready());
    return owner;
  }

  TempFolder folder;
  linux_impl::GtkRuntime gtk;
  linux_impl::GtkPasteboard pasteboard{gtk, 0.5, 10};
};

// Elapsed steady-clock time in seconds, as a double.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

} // namespace

TEST_F(GtkPasteboardTest, ReadsLocalFilesFromAURIList) {
  auto owner =
      offer({{"text/uri-list",
              "# copied\r\nfile:///tmp/My%20Notes/r%C3%A9sum%C3%A9.pdf\r\n"
              "file://localhost/tmp/b.txt\r\n"
              "https://example.com/c.txt\r\n"
              "file://elsewhere.example/tmp/d.txt\r\n"
              "file:///tmp/folder/\r\n"}});
  // The comment line is skipped, percent escapes decode, and localhost counts as local. The https
  // address and the other host are dropped, and the folder keeps its trailing slash.
  EXPECT_EQ(pasteboard.filePaths(),
            (std::vector<std::string>{"/tmp/My Notes/résumé.pdf", "/tmp/b.txt",
                                      "/tmp/folder/"}));
}

TEST_F(GtkPasteboardTest, ReadsTheFileManagersCopiedFiles) {
  auto owner = offer({{"x-special/gnome-copied-files",
                       "copy\nfile:///tmp/a%23b.txt\nfile:///tmp/c.txt"}});
  // The leading "copy" line names the operation, not a file; %23 decodes to #.
  EXPECT_EQ(pasteboard.filePaths(),
            (std::vector<std::string>{"/tmp/a#b.txt", "/tmp/c.txt"}));
}

TEST_F(GtkPasteboardTest, AddressesThatAreNotLocalFilesAreNoFiles) {
  auto owner = offer({{"text/uri-list", "https://example.com/a.png\r\n"},
                      {"UTF8_STRING", "https://example.com/a.png"}});
  // Neither a remote address in the URI list nor the same text offered as a string yields a path.
  EXPECT_TRUE(pasteboard.filePaths().empty());
}

TEST_F(GtkPasteboardTest, ReportsTheKindsOnOfferAndTheirContent) {
  std::string png = pictureBytes("png", 3, 2);
  auto owner = offer({{"image/png", png},
                      {"UTF8_STRING", "https://example.com/cat"},
                      {"text/html", "<img src=cat.png>"}});
  // image/png, UTF8_STRING and text/html map to PNG, String and RichText; TIFF is not offered, so
  // its data is nullopt.
  EXPECT_EQ(
      pasteboard.availableTypes(),
      (std::set<PasteboardType>{PasteboardType::PNG, PasteboardType::String,
                                PasteboardType::RichText}));
  EXPECT_EQ(pasteboard.string(), "https://example.com/cat");
  EXPECT_EQ(pasteboard.data(PasteboardType::PNG), png);
  EXPECT_EQ(pasteboard.data(PasteboardType::TIFF), std::nullopt);
  EXPECT_TRUE(pasteboard.filePaths().empty());
}

TEST_F(GtkPasteboardTest, ConvertsEachDecodablePictureTypeToPNG) {
  auto decodable = linux_impl::GtkPasteboard::decodablePictureTypes();
  std::string note = "decodable here:";
  for (auto [type, name] : {std::pair{PasteboardType::PNG, " PNG"},
                            {PasteboardType::TIFF, " TIFF"},
                            {PasteboardType::JPEG, " JPEG"},
                            {PasteboardType::HEIC, " HEIC"}})
    if (decodable.contains(type))
      note += name;
  // Only PNG and JPEG are required; the full list is recorded and printed so each run shows what
  // else decoded.
  RecordProperty("pictures", note);
  std::printf("%s\n", note.c_str());
  EXPECT_TRUE(decodable.contains(PasteboardType::PNG));
  EXPECT_TRUE(decodable.contains(PasteboardType::JPEG));

  linux_impl::PixbufPictures pictures;
  for (auto [type, target, format] :
       {std::tuple{PasteboardType::JPEG, "image/jpeg", "jpeg"},
        {PasteboardType::TIFF, "image/tiff", "tiff"}}) {
    SCOPED_TRACE(target);
    // Each 7 × 5 picture must come back with its size, then convert to bytes that start with the
    // PNG signature and still decode at 7 × 5.
    auto owner = offer({{target, pictureBytes(format, 7, 5)}});
    auto bytes = pasteboard.data(type);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(pictures.size(*bytes), (platform::PixelSize{7, 5}));
    auto png = pictures.toPNG(*bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(pictureSize(*png), (std::pair{7, 5}));
  }
}

TEST_F(GtkPasteboardTest, PictureThatDoesNotDecodeGivesNothing) {
  auto owner = offer({{"image/heic", "not a picture at all"}});
  // The HEIC target is listed by its name even though its bytes do not decode.
  EXPECT_EQ(pasteboard.availableTypes(),
            std::set<PasteboardType>{PasteboardType::HEIC});
  linux_impl::PixbufPictures pictures;
  EXPECT_EQ(pictures.size("not a picture at all"), std::nullopt);
  EXPECT_EQ(pictures.toPNG("not a picture at all"), std::nullopt);
}

// Headers that announce 20000 × 20000 pixels: their size is read without
// the 1.6 GB of pixels behind it.
TEST(PixbufPicturesTest, ReadsTheSizeOfAPictureBombFromItsHeader) {
  linux_impl::PixbufPictures pictures;
  for (const char *format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    // The 7 × 5 picture with its header changed; pictures.size must report 20000 × 20000 from the
    // header alone.
    std::string bomb =
        withAnnouncedSize(pictureBytes(format, 7, 5), 20000, 20000);
    EXPECT_EQ(pictures.size(bomb), (platform::PixelSize{20000, 20000}));
  }
}

TEST_F(GtkPasteboardTest, EmptyClipboardOffersNothing) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pasteboard.availableTypes().empty());
  EXPECT_TRUE(pasteboard.filePaths().empty());
  EXPECT_EQ(pasteboard.string(), std::nullopt);
  EXPECT_EQ(pasteboard.data(PasteboardType::PNG), std::nullopt);
  // Under 0.4 s shows that no owner wait was spent on an empty clipboard.
  EXPECT_LT(secondsSince(start), 0.4);
}

// An owner that never answers costs one bounded wait, during which the main
// loop keeps running; later reads give up at once.
TEST_F(GtkPasteboardTest, OwnerThatNeverAnswersIsGivenUpOn) {
  for (const char *mode : {"--silent", "--hang"}) {
    SCOPED_TRACE(mode);
    linux_impl::GtkPasteboard board{gtk, 0.5, 10};
    auto owner = offer({{"text/uri-list", "file:///tmp/a.txt\r\n"}}, mode);
    int ticks = 0;
    // Ticks every 20 ms; the ticks are only counted while the main loop runs during the read.
    guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          ++*static_cast<int *>(data);
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(board.filePaths().empty());
    double waited = secondsSince(start);
    // The window from 0.45 to 1.5 s bounds the wait, and ten ticks need at least 0.2 s of the loop
    // running.
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 1.5);
    EXPECT_GE(ticks, 10) << "the main loop ran during the wait";

    // Once given up on, the same owner costs no second wait.
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(board.filePaths().empty());
    EXPECT_TRUE(board.availableTypes().empty());
    EXPECT_LT(secondsSince(start), 0.1);
    g_source_remove(timer);
  }
}

TEST_F(GtkPasteboardTest, NewOwnerIsAskedAgainAfterAnUnansweredOne) {
  {
    auto silent =
        offer({{"text/uri-list", "file:///tmp/a.txt\r\n"}}, "--silent");
    // The silent owner is given up on here, and it is destroyed when the block ends.
    EXPECT_TRUE(pasteboard.filePaths().empty());
  }
  auto owner = offer({{"text/uri-list", "file:///tmp/b.txt\r\n"}});
  // The clipboard changing hands is noticed from the main loop.
  spinUntil([] { return false; }, 0.2);
  // The new owner is asked afresh despite the earlier give-up, and its file is read.
  EXPECT_EQ(pasteboard.filePaths(), std::vector<std::string>{"/tmp/b.txt"});
}

TEST_F(GtkPasteboardTest, WrittenPictureIsOfferedAsGivenAndInOtherFormats) {
  std::string png = pictureBytes("png", 9, 4);
  // The pasteboard offers the PNG; xclip runs as a child while runProgram spins the loop, so this
  // process can answer it.
  pasteboard.writePicture(png);

  auto targets =
      runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
  ASSERT_TRUE(targets);
  for (const char *target : {"image/png", "image/jpeg", "image/bmp"})
    EXPECT_NE(targets->find(target), std::string::npos) << *targets;
  EXPECT_EQ(
      runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}),
      png);
  auto bmp =
      runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/bmp"});
  ASSERT_TRUE(bmp);
  // The BMP is a conversion, so it is checked by its size, 9 × 4, not by its bytes.
  EXPECT_EQ(pictureSize(*bmp), (std::pair{9, 4}));
  // Read back by this process too.
  EXPECT_EQ(pasteboard.data(PasteboardType::PNG), png);
}

TEST_F(GtkPasteboardTest, BytesThatDoNotDecodeAreStillOfferedAsPNG) {
  // A picture too large to decode is offered as given, like one that does
  // not decode at all.
  for (const std::string &png :
       {withAnnouncedSize(pictureBytes("png", 7, 5), 20000, 20000),
        std::string("\x89PNG\r\n\x1a\n", 8) + "garbage"}) {
    // No JPEG target is offered for these, yet the PNG target still returns the bytes unchanged.
    pasteboard.writePicture(png);
    EXPECT_EQ(
        runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"})
            .value_or("")
            .find("image/jpeg"),
        std::string::npos);
    EXPECT_EQ(runProgram({"xclip", "-selection", "clipboard", "-o", "-t",
                          "image/png"}),
              png);
  }
}
