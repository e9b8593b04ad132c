/*
 * Tests UsageSharing's ways of sharing a usage picture against a faked XDG desktop: saving to the
 * downloads folder, copying to the clipboard, and opening a post address. A process-wide
 * SharingDesktop points HOME and the XDG folders at a temporary home. It registers a shell script
 * as the default handler for https addresses and folders, so anything opened is appended to a file
 * the tests read back. Each test resets that file and the downloads folder, then calls shareUsage
 * with a share kind, base64 picture bytes and text. It checks the usageShared answers, the saved
 * files, the clipboard and what was opened.
 */
#include <ctime>
#include <filesystem>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Desktop.h"
#include "coding/ByteCoding.h"
#include "sharing/UsageSharing.h"

using nlohmann::json;

namespace {

// base64Encode takes an unsigned byte pointer and a length, so the string's bytes are
// reinterpreted.
std::string base64(const std::string &bytes) {
  return base64Encode(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                      bytes.size());
}

// Gives the local date as YYYY-MM-DD, the form the saved file names carry.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

// GLib returns null for malformed escapes, and that becomes an empty string.
std::string percentDecoded(const std::string &text) {
  char *decoded = g_uri_unescape_string(text.c_str(), nullptr);
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

// One desktop for the whole test process: a home with its own XDG folders
// and a handler, registered for web addresses and folders, that records
// what it is asked to open instead of starting a browser or file manager.
struct SharingDesktop {
  SharingDesktop() {
    // The environment is set before GLib reads it. The system data and config dirs point at a
    // folder that is never made, so only the recorder set up here handles anything.
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home.path + "/none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home.path + "/none").c_str(), 1);
    // No session bus: showing a file falls back to opening its folder.
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + home.path + "/no-bus").c_str(), 1);
    std::filesystem::create_directories(home.path + "/config");
    std::filesystem::create_directories(home.path + "/data/applications");
    // The script appends each argument on its own line to the opened file, and %u hands it the
    // address or path as one argument.
    writeFile(home.path + "/record.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
    // owner_all gives mode 0700, making the script executable.
    std::filesystem::permissions(home.path + "/record.sh",
                                 std::filesystem::perms::owner_all);
    writeFile(home.path + "/data/applications/zarvo-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\n"
              "Exec=" +
                  home.path +
                  "/record.sh %u\n"
                  "MimeType=x-scheme-handler/https;inode/directory;\n");
    // mimeapps.list makes the recorder the default handler for https and for folders.
    writeFile(home.path + "/config/mimeapps.list",
              "[Default Applications]\n"
              "x-scheme-handler/https=zarvo-recorder.desktop\n"
              "inode/directory=zarvo-recorder.desktop\n");
  }
  // Points XDG_DOWNLOAD_DIR at `folder` under the home, or removes it.
  void setDownloads(const std::string &folder) {
    // "Saved Pictures" writes XDG_DOWNLOAD_DIR="$HOME/Saved Pictures", while an empty name leaves
    // the file empty. Reloading GLib's cache makes the change seen within this process.
    writeFile(home.path + "/config/user-dirs.dirs",
              folder.empty() ? ""
                             : "XDG_DOWNLOAD_DIR=\"$HOME/" + folder + "\"\n");
    g_reload_user_special_dirs_cache();
  }

  TempFolder home;
  std::string opened = home.path + "/opened";
};

SharingDesktop &desktop() {
  // A function-local static is built on first use and kept, so the environment is set once and the
  // home lasts the whole process.
  static SharingDesktop instance;
  return instance;
}

class UsageSharingTest : public ::testing::Test {
protected:
  // Clears what earlier tests left: the recorder's file, the downloads folder and any changed
  // downloads setting.
  UsageSharingTest() {
    EXPECT_TRUE(real.gtk.ensure());
    std::filesystem::remove(desktop().opened);
    std::filesystem::remove_all(downloads);
    std::filesystem::create_directory(downloads);
    desktop().setDownloads("Saved Pictures");
  }

  // What the recorder was asked to open, one line each, once `lines` came.
  std::vector<std::string> openedLines(std::size_t lines) {
    // The file is reread on each spin and only lines ending in a newline are counted. If the wait
    // ends first, the lines seen so far are returned.
    std::vector<std::string> result;
    spinUntil([&] {
      std::string text = readFile(desktop().opened);
      result.clear();
      std::size_t start = 0;
      for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
           start = end + 1)
        result.push_back(text.substr(start, end - start));
      return result.size() >= lines;
    });
    return result;
  }

  // Read from the static desktop before real is built, so the platform starts after the
  // environment is redirected.
  const std::string home = desktop().home.path;
  const std::string downloads = home + "/Saved Pictures";
  const std::string png = pictureBytes("png", 6, 3);
  RealPlatform real{home};
  std::vector<json> sent;
  UsageSharing sharing{{.mainQueue = real.platform.mainQueue,
                        .files = real.platform.files,
                        .wallClock = real.platform.wallClock,
                        .processInfo = real.platform.processInfo,
                        .workspace = real.platform.workspace,
                        .pasteboard = real.platform.pasteboard},
                       [this](const json &command) { sent.push_back(command); },
                       "post.example"};
};

// The reply every share produces; message is empty on success.
json answer(const std::string &share, bool ok, const std::string &message) {
  return {{"action", "usageShared"},
          {"ok", ok},
          {"share", share},
          {"message", message}};
}

} // namespace

// The second save on a day gets " 2" before .png instead of replacing the first. The recorder
// holds one line, the folder.
TEST_F(UsageSharingTest, SavingTwiceTheSameDayKeepsBothAndShowsTheFolderOnce) {
  sharing.shareUsage("save", base64(png), "");
  sharing.shareUsage("save", base64(png + "second"), "");

  EXPECT_EQ(sent, std::vector<json>(2, answer("save", true, "")));
  std::string first = downloads + "/Quorin usage " + today() + ".png";
  std::string second = downloads + "/Quorin usage " + today() + " 2.png";
  EXPECT_EQ(readFile(first), png);
  EXPECT_EQ(readFile(second), png + "second");
  // Without a file manager service, a reveal opens the folder (GIO hands a
  // local folder to the handler as a path); saves in a row show it once.
  EXPECT_EQ(openedLines(1), std::vector<std::string>{downloads});
}

// With user-dirs.dirs empty, saving falls back to Downloads in the home.
TEST_F(UsageSharingTest, WithoutADownloadsSettingSavesInHomeDownloads) {
  desktop().setDownloads("");
  std::filesystem::create_directories(home + "/Downloads");
  sharing.shareUsage("save", base64(png), "");
  EXPECT_EQ(sent, std::vector<json>{answer("save", true, "")});
  EXPECT_EQ(readFile(home + "/Downloads/Quorin usage " + today() + ".png"),
            png);
  std::filesystem::remove_all(home + "/Downloads");
}

TEST_F(UsageSharingTest, DownloadsThatCannotBeWrittenSaysSo) {
  // A plain file stands where the downloads folder should be; the save must fail and leave the
  // file's bytes untouched.
  writeFile(home + "/blocked", "a file where the folder should be");
  desktop().setDownloads("blocked");
  sharing.shareUsage("save", base64(png), "");
  // root passes permission checks, so the read-only folder case runs only for other users.
  if (geteuid() != 0) {
    // A folder without write permission (root is never refused one).
    desktop().setDownloads("Saved Pictures");
    std::filesystem::permissions(downloads,
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_exec);
    sharing.shareUsage("save", base64(png), "");
    std::filesystem::permissions(downloads, std::filesystem::perms::owner_all);
  }
  // Every attempt, one or two, must report the same failure, and afterwards nothing may be opened.
  for (const json &command : sent)
    EXPECT_EQ(command, answer("save", false, "Couldn't save to Downloads."));
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(readFile(home + "/blocked"), "a file where the folder should be");
  spinUntil([] { return false; }, 0.3);
  EXPECT_FALSE(std::filesystem::exists(desktop().opened));
}

TEST_F(UsageSharingTest, PicturesThatAreNotPNGAreRefused) {
  const std::string jpeg = pictureBytes("jpeg", 6, 3);
  // Empty text, JPEG bytes and a bare eight-byte PNG signature are all refused with one message,
  // and nothing is saved or opened.
  for (const std::string &text :
       {std::string(), base64(jpeg), base64(png.substr(0, 8))}) {
    sent.clear();
    sharing.shareUsage("x", text, "hello");
    EXPECT_EQ(sent, std::vector<json>{
                        answer("x", false, "Couldn't make the image.")});
  }
  spinUntil([] { return false; }, 0.3);
  EXPECT_FALSE(std::filesystem::exists(desktop().opened));
  EXPECT_TRUE(std::filesystem::is_empty(downloads));
}

TEST_F(UsageSharingTest, PostCutsTheTextAt280PerceivedCharacters) {
  // Each unit is one perceived character: a, e with a combining accent, a joined emoji sequence, a
  // pair of regional indicators, n with two combining marks, and a space. Cycling the six units
  // 300 times, the units for i = 0 to 279 form the expected text.
  const std::vector<std::string> units = {"a",
                                          "e\u0301",
                                          "\U0001F469\u200D\U0001F4BB",
                                          "\U0001F1EF\U0001F1F5",
                                          "n\u0303\u0327",
                                          " "};
  std::string text, first280;
  for (int i = 0; i < 300; ++i) {
    text += units[i % units.size()];
    if (i == 279)
      first280 = text;
  }
  // With a share kind other than save or copy and some text, the test expects a post address to be
  // opened.
  sharing.shareUsage("x", base64(png), text);

  EXPECT_EQ(sent, std::vector<json>{answer("x", true, "")});
  auto lines = openedLines(1);
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "https://post.example/intent/post?text=";
  // rfind from position 0 can only match at the start, so this is a prefix check.
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_EQ(percentDecoded(lines[0].substr(prefix.size())), first280);
  // The picture is on the clipboard for the post as well.
  EXPECT_EQ(
      runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}),
      png);
}

// The text is ignored for a copy: only the clipboard changes and nothing is opened.
TEST_F(UsageSharingTest, CopyPutsThePictureOnTheClipboard) {
  sharing.shareUsage("copy", base64(png), "ignored");
  EXPECT_EQ(sent, std::vector<json>{answer("copy", true, "")});
  EXPECT_EQ(
      runProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}),
      png);
  spinUntil([] { return false; }, 0.3);
  EXPECT_FALSE(std::filesystem::exists(desktop().opened));
}
