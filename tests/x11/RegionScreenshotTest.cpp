/*
 * Runs RegionScreenshot with a real region grabber on the X display, and uses xdotool to send
 * pointer or key input once the grabber holds the input. The tests read the JSON commands from the
 * first callback and count calls to the second. A completed drag must produce one screenshotTaken
 * command naming a PNG in the attachments folder, while Escape or a missing grabber must produce
 * only screenshotCancelled.
 */
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Desktop.h"
#include "attachments/RegionScreenshot.h"
#include "shell/PartServices.h"

using nlohmann::json;

namespace {

// This is the single command expected whenever no picture is taken.
const json kCancelled = {{"action", "screenshotCancelled"}};

class RegionScreenshotTest : public ::testing::Test {
protected:
  RegionScreenshotTest() { EXPECT_TRUE(real.gtk.ensure()); }

  // The first callback collects commands in sent and the second counts in presented. tool pairs
  // the grabber's path with a flag that these tests always pass as false.
  RegionScreenshot make(ScreenshotTool tool) {
    return RegionScreenshot(
        regionScreenshotServices(real.platform),
        [this](const json &command) { sent.push_back(command); },
        [this] { ++presented; }, tool);
  }
  bool xdotool(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Only success matters here, which is runProgram returning a value; the output is unused.
    return runProgram(argv).has_value();
  }
  std::string folder() const {
    return home.path + "/.local/share/Zarvo Diduz/attachments";
  }

  TempFolder home;
  RealPlatform real{home.path};
  std::vector<json> sent;
  int presented = 0;
};

} // namespace

TEST_F(RegionScreenshotTest, DraggedRegionIsTakenIntoTheAttachmentsFolder) {
  auto shot = make({"/usr/bin/maim", false});
  // captureRegion returns while the grabber runs, so input is sent only after the pointer is
  // grabbed.
  shot.captureRegion();
  ASSERT_TRUE(waitForInputGrab()) << "the grabber never took the pointer";
  // The grabber reads the button between redraws, which a busy machine
  // makes slow: hold the button long enough for it to notice, and drag
  // again should a drag go unseen.
  for (int attempt = 0; attempt < 3 && sent.empty(); ++attempt) {
    // Dragging from 100,100 to 260,220 covers 160 × 120, which leaves margin over the checked 100
    // × 50.
    ASSERT_TRUE(xdotool(
        {"mousemove", "100", "100",       "sleep", "0.5", "mousedown", "1",
         "sleep",     "0.5", "mousemove", "180",   "150", "sleep",     "0.5",
         "mousemove", "260", "220",       "sleep", "1",   "mouseup",   "1"}));
    spinUntil([&] { return !sent.empty(); }, 5);
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "screenshotTaken");
  EXPECT_EQ(sent[0]["name"], "Screenshot.png");
  std::string path = sent[0]["path"];
  EXPECT_EQ(std::filesystem::path(path).parent_path(), folder());
  EXPECT_TRUE(path.ends_with("-Screenshot.png")) << path;
  std::string bytes = readFile(path);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto size = pictureSize(bytes);
  ASSERT_TRUE(size);
  EXPECT_GT(size->first, 100);
  EXPECT_GT(size->second, 50);
  EXPECT_EQ(presented, 1);
}

TEST_F(RegionScreenshotTest, EscapeCancels) {
  auto shot = make({"/usr/bin/maim", false});
  shot.captureRegion();
  ASSERT_TRUE(waitForInputGrab());
  for (int attempt = 0; attempt < 3 && sent.empty(); ++attempt) {
    ASSERT_TRUE(
        xdotool({"keydown", "Escape", "sleep", "0.5", "keyup", "Escape"}));
    spinUntil([&] { return !sent.empty(); }, 5);
  }
  EXPECT_EQ(sent, std::vector<json>{kCancelled});
  EXPECT_EQ(presented, 0);
  // is_empty needs the folder to exist, so this also checks that it was made.
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(RegionScreenshotTest, MissingToolCancelsAtOnce) {
  // sent is checked right after captureRegion without spinning, so the cancellation must be sent
  // during the call, in under 500 ms.
  auto shot = make({home.path + "/no-such-grabber", false});
  auto started = std::chrono::steady_clock::now();
  shot.captureRegion();
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(500));
  EXPECT_EQ(sent, std::vector<json>{kCancelled});
  EXPECT_EQ(presented, 0);
}
