/*
 * Exercises PasteboardAttachments, which turns a paste into an attachPasted command for the page.
 * Each item is staged as a copy in a folder under the home directory named "millis-index-name", or
 * reported with its own error. Direct PNG bytes are written and sent at once. File copies and
 * picture conversions wait for the fake background queue, so most tests call runUntilIdle before
 * reading what was sent.
 */
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "attachments/PasteboardAttachments.h"
#include "coding/TextCoding.h"
#include "shell/PartServices.h"
#include "support/FakePlatform.h"

using nlohmann::json;
using platform::PasteboardType;

namespace {

constexpr const char *kFolder =
    "/home/tester/.local/share/Zarvo Diduz/attachments";
// 1700000000.5 s: exact in binary, so the milliseconds are too.
constexpr double kNow = 1700000000.5;
// kNow × 1000, the wall clock in milliseconds that prefixes every staged name.
constexpr const char *kMillis = "1700000000500";

// Builds the expected staged path. For example, staged(0, "a.txt") gives
// ".../1700000000500-0-a.txt".
std::string staged(std::size_t index, const std::string &name) {
  return std::string(kFolder) + "/" + kMillis + "-" + std::to_string(index) +
         "-" + name;
}

json pictureEntry() {
  return {{"name", "Pasted image.png"},
          {"path", staged(0, "Pasted image.png")}};
}

// Each test gets a fresh fake platform whose wall clock reads kNow, and sent collects every
// command the attachments object emits.
class PasteboardAttachmentsTest : public ::testing::Test {
protected:
  PasteboardAttachmentsTest() { fake.wallClock.seconds = kNow; }

  FakePlatform fake;
  std::vector<json> sent;
  std::unique_ptr<PasteboardAttachments> attachments =
      std::make_unique<PasteboardAttachments>(
          pastedAttachmentsServices(fake.platform),
          [this](const json &command) { sent.push_back(command); });
};

} // namespace

TEST_F(PasteboardAttachmentsTest, FolderIsUnderTheHomeDirectory) {
  EXPECT_EQ(attachments->folder().path(), kFolder);
}

// Whether a picture beside text is taken, and which bytes are staged.
TEST_F(PasteboardAttachmentsTest, PictureDecisionTable) {
  struct Case {
    const char *name;
    std::set<PasteboardType> types;
    std::optional<std::string> text;
    std::optional<std::string> pngData;
    std::optional<std::string> converted;
    std::optional<std::string> staged; // none: the paste is left alone
  };
  using T = PasteboardType;
  const std::string png = "\x89PNG raw";
  const std::string conv = "\x89PNG converted";
  const std::vector<Case> cases = {
      {"empty clipboard", {}, {}, {}, {}, {}},
      {"text only", {T::String}, "hello", {}, {}, {}},
      {"picture alone", {T::PNG}, {}, png, conv, png},
      {"picture beside words",
       {T::PNG, T::String},
       "look at this",
       png,
       conv,
       {}},
      {"picture beside an https address",
       {T::PNG, T::String},
       "https://example.com/cat.png",
       png,
       conv,
       png},
      {"picture beside an http address",
       {T::PNG, T::String},
       "http://example.com/cat.png",
       png,
       conv,
       png},
      {"address padded with white space",
       {T::PNG, T::String},
       " \n https://example.com/a \t\n",
       png,
       conv,
       png},
      {"scheme in capitals",
       {T::PNG, T::String},
       "HTTPS://example.com",
       png,
       conv,
       {}},
      {"address with a space",
       {T::PNG, T::String},
       "https://example.com/a b.png",
       png,
       conv,
       {}},
      {"address with a no-break space",
       {T::PNG, T::String},
       "https://example.com/a\u00A0b",
       png,
       conv,
       {}},
      {"address on two lines",
       {T::PNG, T::String},
       "https://a.example\nhttps://b.example",
       png,
       conv,
       {}},
      {"address beside rich text",
       {T::PNG, T::String, T::RichText},
       "https://example.com",
       png,
       conv,
       {}},
      {"rich text without plain text",
       {T::PNG, T::RichText},
       {},
       png,
       conv,
       png},
      {"white space only is no text",
       {T::PNG, T::String},
       " \n\t",
       png,
       conv,
       png},
      {"unreadable text is no text", {T::PNG, T::String}, {}, png, conv, png},
      {"JPEG only is converted", {T::JPEG}, {}, {}, conv, conv},
      {"TIFF only is converted", {T::TIFF}, {}, {}, conv, conv},
      {"HEIC only is converted", {T::HEIC}, {}, {}, conv, conv},
      {"picture that does not decode", {T::HEIC}, {}, {}, {}, {}},
      {"PNG offered but not delivered", {T::PNG, T::TIFF}, {}, {}, conv, conv},
      {"PNG offered but empty", {T::PNG, T::TIFF}, {}, "", conv, conv},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.wallClock.seconds = kNow;
    fake.pasteboard.types = c.types;
    fake.pasteboard.text = c.text;
    if (c.pngData)
      fake.pasteboard.bytes[T::PNG] = *c.pngData;
    // Other formats offer bytes that read as a picture when they convert.
    const std::string other = "other picture bytes";
    // Every non-PNG format offers the same bytes, so one entry in the fake converter decides
    // whether any of them decodes.
    for (T type : {T::TIFF, T::JPEG, T::HEIC})
      if (c.types.contains(type))
        fake.pasteboard.bytes[type] = other;
    // Without a converted result the conversion fails, which is the "does not decode" row.
    if (c.converted) {
      fake.pictures.sizes[other] = {7, 5};
      fake.pictures.converted[other] = *c.converted;
    }
    std::vector<json> sent;
    PasteboardAttachments attachments(
        pastedAttachmentsServices(fake.platform),
        [&](const json &command) { sent.push_back(command); });

    bool taken = attachments.attachFromPasteboard();

    EXPECT_EQ(taken, c.staged.has_value());
    if (!c.staged) {
      EXPECT_TRUE(sent.empty());
      EXPECT_FALSE(fake.files.isFile(staged(0, "Pasted image.png")));
      continue;
    }
    // PNG bytes are written at once, on the main thread; a conversion
    // waits for the background queue.
    bool asIs = c.staged == c.pngData;
    EXPECT_EQ(sent.size(), asIs ? 1u : 0u);
    fake.clock.runUntilIdle();
    EXPECT_EQ(sent, (std::vector<json>{{{"action", "attachPasted"},
                                        {"files", {pictureEntry()}}}}));
    EXPECT_EQ(fake.files.contentsOf(staged(0, "Pasted image.png")), *c.staged);
  }
}

// A write failure still returns true, because the paste was handled. Since the bytes are PNG, the
// error is sent without running the queue.
TEST_F(PasteboardAttachmentsTest, PictureThatCannotBeWrittenIsReportedAsTaken) {
  fake.pasteboard.types = {PasteboardType::PNG};
  fake.pasteboard.bytes[PasteboardType::PNG] = "\x89PNG";
  fake.files.lockedFolders.insert(kFolder);

  EXPECT_TRUE(attachments->attachFromPasteboard());

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            json({{"action", "attachPasted"},
                  {"files",
                   {{{"name", "Pasted image.png"},
                     {"error", "Quorin couldn\u2019t save this picture"}}}}}));
  // The apostrophe is U+2019.
  EXPECT_NE(sent[0].dump().find("couldn\xE2\x80\x99t"), std::string::npos);
}

// Both a copied file and a directly written picture report the same full-disk message for a folder
// that has no space.
TEST_F(PasteboardAttachmentsTest, AFullDiskIsSaidWhereverItStopsAStaging) {
  fake.files.addFile("/data/notes.txt", "notes");
  fake.files.createFolders(kFolder);
  fake.files.fullFolders.insert(kFolder);
  const std::string full = "There isn\u2019t enough free disk space";

  fake.pasteboard.files = {"/data/notes.txt"};
  EXPECT_TRUE(attachments->attachFromPasteboard());
  fake.clock.runUntilIdle();
  fake.pasteboard.files.clear();
  fake.pasteboard.types = {PasteboardType::PNG};
  fake.pasteboard.bytes[PasteboardType::PNG] = "\x89PNG";
  // The picture path sends at once, so the second command is present without another runUntilIdle.
  EXPECT_TRUE(attachments->attachFromPasteboard());

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["files"],
            json::array({{{"name", "notes.txt"}, {"error", full}}}));
  EXPECT_EQ(sent[1]["files"],
            json::array({{{"name", "Pasted image.png"}, {"error", full}}}));
}

// Pictures are bounded like files, and by their number of pixels before
// any is decoded.
TEST_F(PasteboardAttachmentsTest,
       OversizedPicturesAreRefusedWithTheirOwnError) {
  using T = PasteboardType;
  const std::string tooLarge = "File is larger than 100 MB";
  const std::string tooManyPixels = "Picture is larger than 100 megapixels";
  const std::string notSaved = "Quorin couldn\u2019t save this picture";
  const std::string bigPNG(PasteboardAttachments::maxFileSize + 1, 'p');
  struct Case {
    const char *name;
    T type;
    std::string bytes;
    std::optional<platform::PixelSize> size;
    std::optional<std::string> converted;
    std::optional<std::string> error; // none: staged
  };
  // The limits are 100 MB of bytes and 10000 × 10000 = 100,000,000 pixels, inclusive. A 20000 ×
  // 20000 header is refused by size alone, while a 9000 × 9000 picture passes the pixel check but
  // fails on its converted size.
  const std::vector<Case> cases = {
      {"PNG over 100 MB", T::PNG, bigPNG, {}, {}, tooLarge},
      {"TIFF over 100 MB", T::TIFF, bigPNG, platform::PixelSize{10, 10}, "png",
       tooLarge},
      {"20000 x 20000 TIFF", T::TIFF, "bomb", platform::PixelSize{20000, 20000},
       "png", tooManyPixels},
      {"exactly 100 megapixels", T::JPEG, "big",
       platform::PixelSize{10000, 10000}, "png", std::nullopt},
      {"converts to a PNG over 100 MB", T::JPEG, "noise",
       platform::PixelSize{9000, 9000}, bigPNG, tooLarge},
      {"header reads but pixels do not", T::HEIC, "broken",
       platform::PixelSize{10, 10}, std::nullopt, notSaved},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.wallClock.seconds = kNow;
    fake.pasteboard.types = {c.type};
    fake.pasteboard.bytes[c.type] = c.bytes;
    if (c.size)
      fake.pictures.sizes[c.bytes] = *c.size;
    if (c.converted)
      fake.pictures.converted[c.bytes] = *c.converted;
    std::vector<json> sent;
    PasteboardAttachments attachments(
        pastedAttachmentsServices(fake.platform),
        [&](const json &command) { sent.push_back(command); });

    EXPECT_TRUE(attachments.attachFromPasteboard());
    fake.clock.runUntilIdle();

    ASSERT_EQ(sent.size(), 1u);
    json expected = {{"name", "Pasted image.png"}};
    if (c.error)
      expected["error"] = *c.error;
    else
      expected["path"] = staged(0, "Pasted image.png");
    EXPECT_EQ(sent[0]["files"], json::array({expected}));
    EXPECT_EQ(fake.files.isFile(staged(0, "Pasted image.png")), !c.error);
    // For pixel refusals and PNG input, the converter must never have been called.
    if (c.error == tooManyPixels || c.type == T::PNG) {
      EXPECT_EQ(fake.pictures.conversions, 0) << "nothing was decoded";
    }
  }
}

// Twenty-five files yield one command with only the first twenty, in pasteboard order, all copied
// on the background queue.
TEST_F(PasteboardAttachmentsTest,
       TwentyFiveFilesStageTheFirstTwentyOffTheMainThread) {
  for (int i = 0; i < 25; ++i) {
    std::string path = "/data/file " + std::to_string(i) + ".txt";
    fake.files.addFile(path, "content " + std::to_string(i));
    fake.pasteboard.files.push_back(path);
  }
  // A picture beside files is never looked at.
  fake.pasteboard.types = {PasteboardType::PNG};
  fake.pasteboard.bytes[PasteboardType::PNG] = "\x89PNG";

  EXPECT_TRUE(attachments->attachFromPasteboard());
  // Nothing is touched before the background queue runs.
  EXPECT_TRUE(fake.files.copies.empty());
  EXPECT_TRUE(sent.empty());

  fake.clock.runUntilIdle();

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "attachPasted");
  const json &files = sent[0]["files"];
  ASSERT_EQ(files.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    std::string name = "file " + std::to_string(i) + ".txt";
    EXPECT_EQ(files[i], json({{"name", name}, {"path", staged(i, name)}}));
    EXPECT_EQ(fake.files.contentsOf(staged(i, name)),
              "content " + std::to_string(i));
  }
  EXPECT_EQ(fake.files.copies.size(), 20u);
  EXPECT_EQ(fake.pictures.conversions, 0);
}

// Each item fails on its own; the others of the same paste are staged.
TEST_F(PasteboardAttachmentsTest, EachItemGetsItsOwnOutcomeInOrder) {
  struct Item {
    const char *path;
    std::function<void(FakeFiles &)> setUp;
    std::optional<const char *> error; // none: staged
  };
  // Each item's staged index is its position in the list, so names and errors line up with the
  // results by index.
  const std::vector<Item> items = {
      {"/data/gone.txt", [](FakeFiles &) {}, "This file is no longer there"},
      {"/data/Photos", [](FakeFiles &f) { f.addFolder("/data/Photos"); },
       "Folders can\u2019t be attached"},
      {"/data/exact.bin",
       [](FakeFiles &f) {
         f.addFile("/data/exact.bin", "x");
         // 104857600 bytes is exactly the limit and is staged, while one byte more is refused.
         f.sizes["/data/exact.bin"] = 104857600;
       },
       {}},
      {"/data/over.bin",
       [](FakeFiles &f) {
         f.addFile("/data/over.bin", "x");
         f.sizes["/data/over.bin"] = 104857601;
       },
       "File is larger than 100 MB"},
      {"/proc/self/pagemap",
       [](FakeFiles &f) {
         f.addFile("/proc/self/pagemap", "");
         // The held size of 2^40 bytes is refused even though the file's contents are empty.
         f.heldSizes["/proc/self/pagemap"] = std::uint64_t(1) << 40;
       },
       "File is larger than 100 MB"},
      {"/data/no attributes.bin",
       [](FakeFiles &f) {
         f.addFile("/data/no attributes.bin", "x");
         f.sizes["/data/no attributes.bin"] = 200000000;
         // When no attributes can be read, the 200,000,000-byte size is not seen and the file is
         // staged.
         f.noAttributes.insert("/data/no attributes.bin");
       },
       {}},
      {"/data/locked.txt",
       [](FakeFiles &f) {
         f.addFile("/data/locked.txt", "x");
         f.unreadable.insert("/data/locked.txt");
       },
       "Quorin couldn\u2019t read this file"},
      {"/data/taken.txt",
       [](FakeFiles &f) {
         f.addFile("/data/taken.txt", "x");
         // The staged name is already in use.
         f.addFile(staged(7, "taken.txt"), "older");
       },
       "Quorin couldn\u2019t read this file"},
      {"/data/trailing/", [](FakeFiles &f) { f.addFolder("/data/trailing/"); },
       "Folders can\u2019t be attached"},
  };
  for (const Item &item : items) {
    item.setUp(fake.files);
    fake.pasteboard.files.push_back(item.path);
  }

  EXPECT_TRUE(attachments->attachFromPasteboard());
  fake.clock.runUntilIdle();

  ASSERT_EQ(sent.size(), 1u);
  const json &files = sent[0]["files"];
  ASSERT_EQ(files.size(), items.size());
  // A trailing slash is dropped, so "/data/trailing/" is named "trailing".
  const std::vector<std::string> names = {
      "gone.txt",          "Photos",     "exact.bin", "over.bin", "pagemap",
      "no attributes.bin", "locked.txt", "taken.txt", "trailing"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].path);
    json expected = {{"name", names[i]}};
    if (items[i].error)
      expected["error"] = *items[i].error;
    else
      expected["path"] = staged(i, names[i]);
    EXPECT_EQ(files[i], expected);
  }
  EXPECT_EQ(fake.files.contentsOf(staged(7, "taken.txt")), "older");
}

TEST_F(PasteboardAttachmentsTest,
       NamesThatAreNotTextOrTooLongStillReachThePage) {
  // The byte 0xE9 alone is not UTF-8. The name reaches the page with U+FFFD and a name-read error
  // instead of a path.
  const std::string latin1 = "/data/caf\xe9.txt";
  // A 250-character stem plus the "1700000000500-1-" prefix exceeds 255 bytes, so the stored name
  // is cut but keeps the text after the last dot.
  const std::string longStem(250, 'a');
  // Three-byte characters: the cut must not split one.
  std::string wide;
  // 84 euro signs are 252 bytes, so the cut must land between characters to leave valid UTF-8.
  for (int i = 0; i < 84; ++i)
    wide += "\u20ac";
  for (const std::string &path :
       {latin1, "/data/" + longStem + ".tar.gz", "/data/" + wide + ".pdf",
        std::string("/data/plain.txt")}) {
    fake.files.addFile(path, "x");
    fake.pasteboard.files.push_back(path);
  }
  attachments->attachFromPasteboard();
  fake.clock.runUntilIdle();

  ASSERT_EQ(sent.size(), 1u);
  ASSERT_NO_THROW(sent[0].dump()) << "the whole command is valid text";
  const json &files = sent[0]["files"];
  EXPECT_EQ(files[0],
            json({{"name", "caf\uFFFD.txt"},
                  {"error", "This file\u2019s name can\u2019t be read"}}));
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    std::string name = lastPathComponent(fake.pasteboard.files[i]);
    EXPECT_EQ(files[i]["name"], name) << "the page keeps the whole name";
    std::string stored = lastPathComponent(files[i]["path"]);
    EXPECT_LE(stored.size(), 255u);
    // More than 240 bytes shows the cut keeps nearly all of the allowed 255.
    EXPECT_GT(stored.size(), 240u);
    EXPECT_TRUE(isValidUTF8(stored));
    std::string extension = name.substr(name.rfind('.'));
    EXPECT_EQ(stored.substr(stored.size() - extension.size()), extension);
    EXPECT_EQ(fake.files.contentsOf(files[i]["path"].get<std::string>()), "x");
  }
  EXPECT_EQ(files[3]["path"], staged(3, "plain.txt"));
}

TEST_F(PasteboardAttachmentsTest, FolderIsCreatedBeforeEachCopy) {
  fake.files.addFile("/data/a.txt", "a");
  fake.pasteboard.files = {"/data/a.txt"};
  attachments->attachFromPasteboard();
  fake.clock.runUntilIdle();
  EXPECT_EQ(fake.files.createdFolders, std::vector<std::string>{kFolder});
  EXPECT_EQ(sent.at(0)["files"][0]["path"], staged(0, "a.txt"));
}

TEST_F(PasteboardAttachmentsTest, FolderThatCannotBeMadeFailsTheCopies) {
  fake.files.unmakeableFolders.insert(kFolder);
  fake.files.addFile("/data/a.txt", "a");
  fake.pasteboard.files = {"/data/a.txt"};
  attachments->attachFromPasteboard();
  fake.clock.runUntilIdle();
  EXPECT_EQ(sent.at(0)["files"][0],
            json({{"name", "a.txt"},
                  {"error", "Quorin couldn\u2019t read this file"}}));
}

// The second paste is 0.25 s later, so its prefix is 1700000000750 and its index starts again at
// 0.
TEST_F(PasteboardAttachmentsTest, QuickPastesEachSendTheirOwnCommand) {
  fake.files.addFile("/data/a.txt", "a");
  fake.files.addFile("/data/b.txt", "b");
  fake.pasteboard.files = {"/data/a.txt"};
  attachments->attachFromPasteboard();
  fake.pasteboard.files = {"/data/b.txt"};
  fake.wallClock.seconds += 0.25;
  attachments->attachFromPasteboard();
  fake.clock.runUntilIdle();

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["files"][0]["name"], "a.txt");
  EXPECT_EQ(sent[1]["files"][0]["name"], "b.txt");
  EXPECT_EQ(sent[1]["files"][0]["path"],
            std::string(kFolder) + "/1700000000750-0-b.txt");
}

// Destroying the owner before the queue runs means the finished copy sends nothing.
TEST_F(PasteboardAttachmentsTest, NothingIsSentOnceTheOwnerHasGone) {
  fake.files.addFile("/data/a.txt", "a");
  fake.pasteboard.files = {"/data/a.txt"};
  attachments->attachFromPasteboard();
  attachments.reset();
  fake.clock.runUntilIdle();
  EXPECT_TRUE(sent.empty());
}
