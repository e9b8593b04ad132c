/*
 * Drives PasteboardAttachments against a real X11 clipboard. Each test puts targets on the
 * clipboard through a ClipboardOwner built from TARGET=FILE arguments, then calls
 * attachFromPasteboard. It then checks the JSON commands handed to the callback and the copies
 * staged under the temporary home. The owner must stay alive until after the paste, so the
 * clipboard still has someone to answer. The cases cover the twenty-item limit, per-item errors,
 * the size and pixel bounds, JPEG conversion, declined text, and owners that never answer.
 */
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Desktop.h"
#include "attachments/PasteboardAttachments.h"

using nlohmann::json;

namespace {

// Uses the monotonic clock, so time limits are not thrown off by changes to the wall clock.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string fileURI(const std::string &path) {
  // Spaces are the only special characters in these tests' paths.
  std::string uri = "file://";
  for (char c : path)
    uri += c == ' ' ? std::string("%20") : std::string(1, c);
  return uri;
}

class PasteboardAttachmentsTest : public ::testing::Test {
protected:
  // This body runs after every member is built, so the temporary home and the attachments object
  // already exist. The files folder is made here because copyFiles and sparse write into it.
  PasteboardAttachmentsTest() {
    EXPECT_TRUE(real.gtk.ensure());
    emptyClipboard();
    std::filesystem::create_directory(files);
  }

  std::unique_ptr<ClipboardOwner>
  copyFiles(const std::vector<std::string> &paths) {
    // Puts CRLF after each URI, as text/uri-list uses, and writes the list to the same uri-list
    // file on every call. Paths are not checked, so tests may list folders or files that are gone.
    std::string list;
    for (const auto &path : paths)
      list += fileURI(path) + "\r\n";
    writeFile(home.path + "/uri-list", list);
    auto owner = std::make_unique<ClipboardOwner>(
        std::vector<std::string>{"text/uri-list=" + home.path + "/uri-list"});
    EXPECT_TRUE(owner->ready());
    return owner;
  }
  std::unique_ptr<ClipboardOwner>
  copy(const std::vector<std::pair<std::string, std::string>> &targets) {
    // Each target's bytes get their own file, offer0, offer1 and so on, numbered by position, and
    // the arguments keep the targets' order.
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      std::string file = home.path + "/offer" + std::to_string(i);
      writeFile(file, targets[i].second);
      arguments.push_back(targets[i].first + "=" + file);
    }
    auto owner = std::make_unique<ClipboardOwner>(arguments);
    EXPECT_TRUE(owner->ready());
    return owner;
  }
  // Pastes and waits for the page's command, if one comes.
  bool paste() {
    // A command is awaited only when the paste was taken, so a declined paste returns at once.
    bool taken = attachments.attachFromPasteboard();
    if (taken)
      spinUntil([&] { return !sent.empty(); }, 60);
    return taken;
  }
  // Staged copies are expected directly in this folder; tests compare each path's parent against
  // it.
  std::string folder() const {
    return home.path + "/.local/share/Zarvo Diduz/attachments";
  }
  // ftruncate sets the length without writing data, so a file of about 100 MB costs little disk.
  // The three bytes "end" at size − 3 let a test check that the tail was copied; size must be at
  // least 3.
  std::string sparse(const std::string &name, off_t size) {
    std::string path = files + "/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(ftruncate(fd, size), 0);
    EXPECT_EQ(pwrite(fd, "end", 3, size - 3), 3);
    close(fd);
    return path;
  }

  // Declaration order is construction order. home comes first because files and real read
  // home.path, and attachments follows real and sent, which it reads and captures.
  TempFolder home;
  std::string files = home.path + "/My Files";
  RealPlatform real{home.path};
  std::vector<json> sent;
  // Members are destroyed in reverse order, so attachments goes before real and sent, whose
  // services and vector it uses.
  PasteboardAttachments attachments{
      {.mainQueue = real.platform.mainQueue,
       .background = real.platform.background,
       .files = real.platform.files,
       .wallClock = real.platform.wallClock,
       .processInfo = real.platform.processInfo,
       .pasteboard = real.platform.pasteboard,
       .pictures = real.platform.pictures},
      [this](const json &command) { sent.push_back(command); }};
};

} // namespace

// Of 25 offered files, only the first twenty in clipboard order are reported and copied. Each
// staged name ends in -index-name, so note 7.txt at index 7 ends in -7-note 7.txt.
TEST_F(PasteboardAttachmentsTest, TwentyFiveFilesStageTheFirstTwenty) {
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) {
    paths.push_back(files + "/note " + std::to_string(i) + ".txt");
    writeFile(paths.back(), "note " + std::to_string(i));
  }
  auto owner = copyFiles(paths);

  ASSERT_TRUE(paste());
  ASSERT_EQ(sent.size(), 1u);
  const json &entries = sent[0]["files"];
  ASSERT_EQ(entries.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    std::string name = "note " + std::to_string(i) + ".txt";
    EXPECT_EQ(entries[i]["name"], name);
    std::string path = entries[i]["path"];
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder());
    EXPECT_TRUE(path.ends_with("-" + std::to_string(i) + "-" + name)) << path;
    EXPECT_EQ(readFile(path), "note " + std::to_string(i));
  }
  // Counting the folder's entries shows that nothing past the twentieth file was copied.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                          std::filesystem::directory_iterator()),
            20);
}

// One paste carries five differently faulty items; each still gets its own entry in clipboard
// order, holding either a path or an error.
TEST_F(PasteboardAttachmentsTest, EachItemIsJudgedOnItsOwn) {
  std::filesystem::create_directory(files + "/Photos");
  writeFile(files + "/real.txt", "real bytes");
  std::filesystem::create_symlink(files + "/real.txt", files + "/link.txt");
  writeFile(files + "/deleted.txt", "soon gone");
  // 104857600 is 100 × 1024 × 1024, exactly at the bound and accepted; over.bin is one byte more
  // and refused.
  std::string exact = sparse("exact.bin", 104857600);
  std::string over = sparse("over.bin", 104857601);
  auto owner = copyFiles({files + "/Photos", files + "/link.txt",
                          files + "/deleted.txt", exact, over});
  // Deleted after copying, before pasting.
  std::filesystem::remove(files + "/deleted.txt");

  ASSERT_TRUE(paste());
  ASSERT_EQ(sent.size(), 1u);
  const json &entries = sent[0]["files"];
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], json({{"name", "Photos"},
                              {"error", "Folders can\u2019t be attached"}}));
  EXPECT_EQ(entries[1]["name"], "link.txt");
  EXPECT_EQ(entries[2], json({{"name", "deleted.txt"},
                              {"error", "This file is no longer there"}}));
  EXPECT_EQ(entries[3]["name"], "exact.bin");
  EXPECT_EQ(entries[4], json({{"name", "over.bin"},
                              {"error", "File is larger than 100 MB"}}));

  // The link's bytes are copied, never the link.
  std::string linkCopy = entries[1]["path"];
  struct stat info;
  // lstat does not follow links, so S_ISREG shows that the staged copy is itself a regular file.
  ASSERT_EQ(lstat(linkCopy.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(readFile(linkCopy), "real bytes");

  std::string exactCopy = entries[3]["path"];
  EXPECT_EQ(std::filesystem::file_size(exactCopy), 104857600u);
  // Reading at 104857597, the size minus three, checks that the copy ran to the source's end, not
  // just that it has the right length.
  int fd = open(exactCopy.c_str(), O_RDONLY);
  char tail[3];
  EXPECT_EQ(pread(fd, tail, 3, 104857597), 3);
  close(fd);
  EXPECT_EQ(std::string(tail, 3), "end");
}

// A file in /proc reports no size and reads on for gigabytes; a device
// never ends. Neither gets past the bound or leaves a partial copy, and what
// is staged is the user's alone, whatever the source's mode or the umask.
TEST_F(PasteboardAttachmentsTest, EndlessSourcesAreBoundedAndCopiesArePrivate) {
  writeFile(files + "/shared.txt", "anyone may read this");
  chmod((files + "/shared.txt").c_str(), 0644);
  writeFile(files + "/private.txt", "mine");
  chmod((files + "/private.txt").c_str(), 0600);
  std::filesystem::create_symlink(files + "/private.txt", files + "/link.txt");
  auto owner = copyFiles({"/proc/self/pagemap", "/dev/zero",
                          files + "/shared.txt", files + "/link.txt"});
  // With umask 0, a copy that took the source's 0644 would stay 0644, so expecting 0600 shows the
  // mode follows neither. The old mask is restored straight after the paste.
  mode_t previous = umask(0);

  ASSERT_TRUE(paste());
  umask(previous);
  ASSERT_EQ(sent.size(), 1u);
  const json &entries = sent[0]["files"];
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], json({{"name", "pagemap"},
                              {"error", "File is larger than 100 MB"}}));
  EXPECT_EQ(entries[1],
            json({{"name", "zero"},
                  {"error", "Quorin couldn\u2019t read this file"}}));
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
  auto mode = [](const std::string &path) {
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(entries[2]["path"]), 0600u);
  EXPECT_EQ(mode(entries[3]["path"]), 0600u);
  EXPECT_EQ(readFile(entries[3]["path"]), "mine");
  EXPECT_EQ(mode(folder()), 0700u);
  // Only the shared copy and the link copy remain, so neither pagemap nor zero left a file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                          std::filesystem::directory_iterator()),
            2)
      << "no partial copy is left";
}

// The four cases put a PNG beside different text targets. The picture is expected to be taken only
// beside a lone address with no space and no HTML; the other cases are left for an ordinary paste.
TEST_F(PasteboardAttachmentsTest,
       PictureBesideTextIsTakenOnlyBesideALoneAddress) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> extra;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a bare https address",
       {{"UTF8_STRING", "https://example.com/cat.png"}},
       true},
      {"an address with a space",
       {{"UTF8_STRING", "https://example.com/my cat.png"}},
       false},
      {"an address beside rich text",
       {{"UTF8_STRING", "https://example.com/cat.png"},
        {"text/html", "<a href=\"https://example.com/cat.png\">cat</a>"}},
       false},
      {"words", {{"UTF8_STRING", "see my cat"}}, false},
  };
  std::string png = pictureBytes("png", 4, 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // sent is shared across cases, so it is cleared first. The previous owner is destroyed at the
    // end of its iteration, before the next one takes the clipboard.
    sent.clear();
    auto targets = c.extra;
    // The picture is inserted first, so offer0 always holds the PNG and the text targets follow.
    targets.insert(targets.begin(), {"image/png", png});
    auto owner = copy(targets);
    EXPECT_EQ(paste(), c.taken);
    if (!c.taken) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const json &entry = sent[0]["files"][0];
    EXPECT_EQ(entry["name"], "Pasted image.png");
    std::string path = entry["path"];
    // -0- is the index of the lone pasted item, which gets the fixed name Pasted image.png.
    EXPECT_TRUE(path.ends_with("-0-Pasted image.png")) << path;
    EXPECT_EQ(readFile(path), png) << "PNG bytes are staged unchanged";
  }
}

// Only JPEG is offered. The staged bytes must start with the eight-byte PNG signature and keep the
// 12 × 8 size, so the picture was re-encoded, not just renamed.
TEST_F(PasteboardAttachmentsTest, JPEGOnlyIsStagedAsPNG) {
  auto owner = copy({{"image/jpeg", pictureBytes("jpeg", 12, 8)}});
  ASSERT_TRUE(paste());
  ASSERT_EQ(sent.size(), 1u);
  std::string staged = readFile(sent[0]["files"][0]["path"]);
  EXPECT_EQ(staged.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(pictureSize(staged), (std::pair{12, 8}));
}

// The header announces 20000 × 20000, 400 million pixels and four times the 100-megapixel limit,
// while the data is 12 × 8. The refusal shows the limit is judged from the announced size.
TEST_F(PasteboardAttachmentsTest, APictureBombIsRefusedBeforeItIsDecoded) {
  auto owner =
      copy({{"image/jpeg",
             withAnnouncedSize(pictureBytes("jpeg", 12, 8), 20000, 20000)}});
  ASSERT_TRUE(paste());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["files"][0],
            json({{"name", "Pasted image.png"},
                  {"error", "Picture is larger than 100 megapixels"}}));
}

TEST_F(PasteboardAttachmentsTest, EmptyClipboardIsLeftToAnOrdinaryPaste) {
  EXPECT_FALSE(paste());
  // The condition never holds, so this waits out its whole limit and would catch a late command.
  // The attachments folder must not even be created.
  spinUntil([] { return false; }, 0.2);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(PasteboardAttachmentsTest, TextIsLeftToAnOrdinaryPaste) {
  // Plain text and RTF with no picture or file list are declined.
  auto owner =
      copy({{"UTF8_STRING", "just words"}, {"text/rtf", "{\\rtf1 x}"}});
  EXPECT_FALSE(paste());
  EXPECT_TRUE(sent.empty());
}

// An owner that does not answer in time costs one bounded wait; the paste
// then ends instead of going on to an ordinary paste, which would ask the
// same owner again without our bound. That holds too for an owner that
// answers plain text but not the rich text an ordinary paste also reads.
// Whoever owns the clipboard next is asked as usual.
TEST_F(PasteboardAttachmentsTest, AnOwnerThatDoesNotAnswerIsNotAskedAgain) {
  writeFile(home.path + "/text", "words");
  writeFile(home.path + "/html", "<b>words</b>");
  writeFile(home.path + "/uri-list", fileURI(files + "/a.txt") + "\r\n");
  // The four owners are: one that answers nothing, one that never delivers text, one that never
  // delivers a file list, and one that delivers plain text but never HTML.
  const std::vector<std::vector<std::string>> owners = {
      {"--silent", "UTF8_STRING=" + home.path + "/text"},
      {"--hang", "UTF8_STRING=" + home.path + "/text"},
      {"--hang", "text/uri-list=" + home.path + "/uri-list"},
      {"--hang=text/html", "UTF8_STRING=" + home.path + "/text",
       "text/html=" + home.path + "/html"},
  };
  for (const auto &arguments : owners) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    // The owner lives for one iteration only, so the next owner takes the clipboard from it.
    ClipboardOwner owner(arguments);
    ASSERT_TRUE(owner.ready());
    auto start = std::chrono::steady_clock::now();
    // The paste reports true although nothing is staged, because it is consumed and no ordinary
    // paste goes on to ask the stuck owner. A limit of 1.5 s leaves room for one bounded wait but
    // not two.
    EXPECT_TRUE(attachments.attachFromPasteboard());
    EXPECT_LT(secondsSince(start), 1.5); // one bounded wait
    start = std::chrono::steady_clock::now();
    // Answering within 0.2 s shows that the stuck owner is not asked again.
    EXPECT_TRUE(attachments.attachFromPasteboard());
    EXPECT_LT(secondsSince(start), 0.2);
    EXPECT_TRUE(sent.empty());
  }
  auto answering = copy({{"UTF8_STRING", "words"}});
  spinUntil([] { return false; }, 0.2); // the change of hands is seen
  // A new owner that answers is asked again; it offers only text, so the paste is declined.
  EXPECT_FALSE(paste());
  EXPECT_TRUE(sent.empty());
}
