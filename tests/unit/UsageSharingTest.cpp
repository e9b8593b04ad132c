#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "coding/ByteCoding.h"
#include "coding/PerceivedText.h"
#include "sharing/UsageSharing.h"
#include "shell/PartServices.h"
#include "support/FakePlatform.h"

using nlohmann::json;

namespace {

constexpr const char *kDownloads = "/home/tester/Downloads";

std::string base64(const std::string &bytes) {
  return base64Encode(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                      bytes.size());
}

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR....";

json answer(const std::string &share, bool ok, const std::string &message) {
  return {{"action", "usageShared"},
          {"ok", ok},
          {"share", share},
          {"message", message}};
}

class UsageSharingTest : public ::testing::Test {
protected:
  UsageSharingTest() {
    fake.files.addFolder(kDownloads);
    fake.wallClock.date = {2024, 3, 5};
  }

  FakePlatform fake;
  std::vector<json> sent;
  UsageSharing sharing{usageSharingServices(fake.platform),
                       [this](const json &command) { sent.push_back(command); },
                       "post.example"};
};

} // namespace

TEST_F(UsageSharingTest, PicturesThatAreNotPNGBase64AreRefused) {
  struct Case {
    const char *name;
    std::string base64;
  };
  const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01";
  const std::vector<Case> cases = {
      {"no picture", ""},
      {"JPEG bytes", base64(jpeg)},
      {"exactly the eight signature bytes",
       base64(std::string("\x89PNG\r\n\x1a\n", 8))},
      {"a data-URL prefix", "data:image/png;base64," + base64(kPNG)},
      {"a line break", base64(kPNG).insert(8, "\n")},
      {"a space", base64(kPNG).insert(4, " ")},
      {"no padding", "iVBORw0KGgoAAAAAAA"},
      {"a PNG over the length cap",
       base64(kPNG + std::string(12000000 - kPNG.size(), 'x'))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    sharing.shareUsage("save", c.base64, "text");
    EXPECT_EQ(sent, std::vector<json>{
                        answer("save", false, "Couldn't make the image.")});
  }
  EXPECT_TRUE(fake.pasteboard.written.empty());
  EXPECT_TRUE(fake.workspace.revealed.empty());
  EXPECT_EQ(fake.files.folderEntries(kDownloads), std::vector<std::string>{});
}

TEST_F(UsageSharingTest, LongestAllowedBase64IsDecoded) {
  // 15,999,996 characters: the longest multiple of four under the cap.
  std::string bytes = kPNG + std::string(11999997 - kPNG.size(), 'x');
  std::string text = base64(bytes);
  ASSERT_EQ(text.size(), 15999996u);
  sharing.shareUsage("copy", text, "");
  EXPECT_EQ(sent, std::vector<json>{answer("copy", true, "")});
  EXPECT_EQ(fake.pasteboard.written, std::vector<std::string>{bytes});
}

TEST_F(UsageSharingTest, CopyAndUnknownActionsPutThePictureOnTheClipboard) {
  for (const char *action : {"copy", "share-it", "", "SAVE"}) {
    SCOPED_TRACE(action);
    sent.clear();
    fake.pasteboard.written.clear();
    sharing.shareUsage(action, base64(kPNG), "hello");
    EXPECT_EQ(sent, std::vector<json>{answer(action, true, "")});
    EXPECT_EQ(fake.pasteboard.written, std::vector<std::string>{kPNG});
  }
  EXPECT_TRUE(fake.workspace.openedURLs.empty());
  EXPECT_TRUE(fake.workspace.revealed.empty());
}

TEST_F(UsageSharingTest, SavingTwiceTheSameDayCountsOnAndNeverReplaces) {
  fake.files.addFile(std::string(kDownloads) + "/Quorin usage 2024-03-05 3.png",
                     "someone else's");
  // A link that leads nowhere takes its name as well.
  fake.files.addLink(std::string(kDownloads) + "/Quorin usage 2024-03-05 4.png",
                     "/nowhere");
  for (int i = 0; i < 3; ++i) {
    sharing.shareUsage("save", base64(kPNG + std::to_string(i)), "");
    fake.clock.advance(UsageSharing::revealInterval);
  }

  EXPECT_EQ(sent, std::vector<json>(3, answer("save", true, "")));
  const std::vector<std::string> names = {"Quorin usage 2024-03-05.png",
                                          "Quorin usage 2024-03-05 2.png",
                                          "Quorin usage 2024-03-05 5.png"};
  for (int i = 0; i < 3; ++i) {
    std::string path = std::string(kDownloads) + "/" + names[i];
    EXPECT_EQ(fake.files.contentsOf(path), kPNG + std::to_string(i));
    EXPECT_EQ(fake.workspace.revealed.at(i), std::vector<std::string>{path});
  }
  EXPECT_EQ(fake.files.contentsOf(std::string(kDownloads) +
                                  "/Quorin usage 2024-03-05 3.png"),
            "someone else's");
  EXPECT_TRUE(fake.pasteboard.written.empty());
}

TEST_F(UsageSharingTest, SavesInTheDesktopsDownloadsFolderWhenItHasOne) {
  fake.processInfo.downloads = "/home/tester/Téléchargements";
  fake.files.addFolder("/home/tester/Téléchargements");
  fake.wallClock.date = {2031, 12, 9};
  sharing.shareUsage("save", base64(kPNG), "");
  EXPECT_EQ(sent, std::vector<json>{answer("save", true, "")});
  EXPECT_TRUE(fake.files.isFile(
      "/home/tester/Téléchargements/Quorin usage 2031-12-09.png"));
}

TEST_F(UsageSharingTest, AMissingDownloadsFolderIsMade) {
  fake.files.removeItem(kDownloads);
  sharing.shareUsage("save", base64(kPNG), "");
  EXPECT_EQ(sent, std::vector<json>{answer("save", true, "")});
  EXPECT_TRUE(fake.files.isFile(std::string(kDownloads) +
                                "/Quorin usage 2024-03-05.png"));
}

TEST_F(UsageSharingTest, ManySavesInARowShowTheFolderOnce) {
  for (int i = 0; i < 50; ++i) {
    sharing.shareUsage("save", base64(kPNG), "");
    fake.clock.advance(0.1);
  }
  EXPECT_EQ(sent, std::vector<json>(50, answer("save", true, "")));
  EXPECT_EQ(fake.workspace.revealed.size(), 1u);
  fake.clock.advance(UsageSharing::revealInterval);
  sharing.shareUsage("save", base64(kPNG), "");
  ASSERT_EQ(fake.workspace.revealed.size(), 2u);
  EXPECT_EQ(fake.workspace.revealed[1],
            std::vector<std::string>{std::string(kDownloads) +
                                     "/Quorin usage 2024-03-05 51.png"});
}

TEST_F(UsageSharingTest, DownloadsThatCannotBeWrittenSaysSo) {
  struct Case {
    const char *name;
    std::function<void(FakePlatform &)> setUp;
  };
  const std::vector<Case> cases = {
      {"read-only folder",
       [](FakePlatform &f) { f.files.lockedFolders.insert(kDownloads); }},
      {"a folder that cannot be made",
       [](FakePlatform &f) {
         f.processInfo.downloads = "/home/tester/gone";
         f.files.unmakeableFolders.insert("/home/tester/gone");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files.addFolder(kDownloads);
    c.setUp(fake);
    std::vector<json> sent;
    UsageSharing sharing(usageSharingServices(fake.platform),
                         [&](const json &command) { sent.push_back(command); });
    sharing.shareUsage("save", base64(kPNG), "");
    EXPECT_EQ(sent, std::vector<json>{
                        answer("save", false, "Couldn't save to Downloads.")});
    EXPECT_TRUE(fake.workspace.revealed.empty());
  }
}

TEST_F(UsageSharingTest, PostCopiesAndOpensTheIntentPage) {
  sharing.shareUsage("x", base64(kPNG),
                     "My week: 12 chats & 3 calls = fun #ai");
  EXPECT_EQ(sent, std::vector<json>{answer("x", true, "")});
  EXPECT_EQ(fake.pasteboard.written, std::vector<std::string>{kPNG});
  EXPECT_EQ(
      fake.workspace.openedURLs,
      std::vector<std::string>{
          "https://post.example/intent/post?text="
          "My%20week%3A%2012%20chats%20%26%203%20calls%20%3D%20fun%20%23ai"});
}

TEST_F(UsageSharingTest, BuildSettingNamesTheHost) {
  UsageSharing built(usageSharingServices(fake.platform), [](const json &) {});
  built.shareUsage("x", base64(kPNG), "hi");
  ASSERT_EQ(fake.workspace.openedURLs.size(), 1u);
  EXPECT_EQ(fake.workspace.openedURLs[0].rfind("https://", 0), 0u);
  EXPECT_NE(fake.workspace.openedURLs[0].find("/intent/post?text=hi"),
            std::string::npos);
}

TEST(PostIntentTest, KeepsTheFirst280PerceivedCharacters) {
  // Each unit is one perceived character of one to seven code points.
  const std::vector<std::string> units = {
      "a",
      "e\u0301",                                    // e + combining acute
      "\U0001F469\u200D\U0001F469\u200D\U0001F467", // family (ZWJ)
      "\U0001F1EB\U0001F1F7",                       // flag
      "\U0001F44D\U0001F3FD",                       // thumbs up, skin tone
      "\u1100\u1161\u11A8",                         // Hangul syllable, jamo
      "\r\n",
  };
  std::string text;
  std::string first280;
  for (int i = 0; i < 300; ++i) {
    text += units[i % units.size()];
    if (i == 279)
      first280 = text;
  }
  EXPECT_EQ(firstPerceivedCharacters(text, 280), first280);
  EXPECT_EQ(firstPerceivedCharacters("short", 280), "short");
  EXPECT_EQ(firstPerceivedCharacters("", 280), "");

  std::string url = UsageSharing::postIntentURL("post.example", text);
  std::string encodedFirst =
      UsageSharing::postIntentURL("post.example", first280);
  EXPECT_EQ(url, encodedFirst);
  EXPECT_EQ(url.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                "0123456789-._~%:/?="),
            std::string::npos);
}
