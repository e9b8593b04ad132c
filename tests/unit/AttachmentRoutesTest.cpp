#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/PanelFixture.h"

using nlohmann::json;

// The attachment parts as the controller wires them: the panel's paste
// shortcut, and the page's "captureRegion" and "shareUsage" messages.
class AttachmentRoutesTest : public PanelTest {
protected:
  AttachmentRoutesTest() {
    start();
    takeCommands();
  }
};

TEST_F(AttachmentRoutesTest, PanelPasteTakesPicturesAndLeavesTextAlone) {
  ASSERT_TRUE(panel().pasteAttachments);
  fake.pasteboard.types = {platform::PasteboardType::String};
  fake.pasteboard.text = "words";
  EXPECT_FALSE(panel().pasteAttachments());
  EXPECT_TRUE(takeCommands().empty());

  fake.pasteboard.types = {platform::PasteboardType::PNG};
  fake.pasteboard.bytes[platform::PasteboardType::PNG] = "\x89PNG";
  EXPECT_TRUE(panel().pasteAttachments());
  auto commands = takeCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["action"], "attachPasted");
  EXPECT_EQ(commands[0]["files"][0]["name"], "Pasted image.png");
}

TEST_F(AttachmentRoutesTest, CaptureRegionFocusesThePanelOnceTheFileIsThere) {
  std::size_t before = fake.processes.launches.size();
  post({{"type", "captureRegion"}});
  ASSERT_EQ(fake.processes.launches.size(), before + 1);
  const platform::ProcessLaunch &launch = fake.processes.launches.back();
  std::string output = launch.arguments.back();
  EXPECT_TRUE(output.ends_with("-Screenshot.png")) << output;
  // A whole picture: it ends with the PNG closing chunk.
  fake.files.addFile(
      output, "\x89PNG" + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  panel().calls.clear();
  int activations = fake.application.activations;

  fake.background.async(launch.onExit);
  fake.clock.runUntilIdle();

  EXPECT_EQ(takeCommands(), (std::vector<json>{{{"action", "screenshotTaken"},
                                                {"path", output},
                                                {"name", "Screenshot.png"}}}));
  EXPECT_EQ(panel().calls, (std::vector<std::string>{"acceptMouse", "makeKey",
                                                     "focusWebView"}));
  EXPECT_EQ(fake.application.activations, activations + 1);
}

TEST_F(AttachmentRoutesTest, ShareUsageAnswersEveryRequestOnce) {
  post({{"type", "shareUsage"}});
  post({{"type", "shareUsage"}, {"action", "save"}, {"png", 42}});
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{{{"action", "usageShared"},
                                {"ok", false},
                                {"share", "copy"},
                                {"message", "Couldn't make the image."}},
                               {{"action", "usageShared"},
                                {"ok", false},
                                {"share", "save"},
                                {"message", "Couldn't make the image."}}}));
}
