/*
 * Tests RegionScreenshot, which launches an external region-capture tool writing straight into the
 * attachments folder and returns without waiting. When the tool exits, the component inspects the
 * file. It sends screenshotTaken, after presenting the panel, or screenshotCancelled through its
 * send callback. The fixture wires it to FakePlatform services, records every sent command and the
 * order of send and present calls, and fires the tool's exit handler by hand.
 * ScreenshotTool::fromSetting is tested separately for the executable and arguments it picks.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "attachments/RegionScreenshot.h"
#include "support/FakePlatform.h"

using nlohmann::json;

namespace {

constexpr const char *kFolder =
    "/home/tester/.local/share/Zarvo Diduz/attachments";
// The file name is the wall clock in milliseconds followed by "-Screenshot.png": 1700000000.5 s
// set in the constructor gives 1700000000500.
constexpr const char *kOutput =
    "/home/tester/.local/share/Zarvo Diduz/attachments/"
    "1700000000500-Screenshot.png";
const json kCancelled = {{"action", "screenshotCancelled"}};
// A whole picture ends with the closing chunk; one cut short does not.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n...") +
                             std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
// The name field is the file name without the timestamp prefix.
const json kTaken = {{"action", "screenshotTaken"},
                     {"path", kOutput},
                     {"name", "Screenshot.png"}};

class RegionScreenshotTest : public ::testing::Test {
protected:
  // A fixed clock makes the output path predictable. The environment is passed to the tool as it
  // stands, as the DISPLAY check shows.
  RegionScreenshotTest() {
    fake.wallClock.seconds = 1700000000.5;
    fake.processInfo.env = {{"DISPLAY", ":7"}, {"PATH", "/usr/bin"}};
  }

  // Both callbacks append to `events`, so a test can check whether the panel was presented before
  // the command went out.
  std::unique_ptr<RegionScreenshot> make(ScreenshotTool tool) {
    return std::make_unique<RegionScreenshot>(
        RegionScreenshot::Services{.mainQueue = fake.mainQueue,
                                   .processes = fake.processes,
                                   .files = fake.files,
                                   .wallClock = fake.wallClock,
                                   .processInfo = fake.processInfo,
                                   .alert = fake.alert},
        [this](const json &command) {
          sent.push_back(command);
          events.push_back("send");
        },
        [this] { events.push_back("present"); }, tool);
  }
  // The tool ends: its exit is reported from a thread of its own.
  void toolExits(std::size_t launch = 0) {
    // The exit handler runs on a background queue. Running the clock until idle lets any work it
    // hands to the main queue finish before the test checks the results.
    fake.background.async(fake.processes.launches.at(launch).onExit);
    fake.clock.runUntilIdle();
  }

  FakePlatform fake;
  std::vector<json> sent;
  std::vector<std::string> events;
  // Declared after `fake`, so it is built after the services it refers to and destroyed before
  // them.
  std::unique_ptr<RegionScreenshot> screenshot = make({"/usr/bin/maim", false});
};

} // namespace

// maim is run with "-s -u" and the output path. Its working directory is the home folder, and it
// gets the process environment.
TEST_F(RegionScreenshotTest, RunsTheToolDirectlyIntoTheAttachmentsFolder) {
  screenshot->captureRegion();

  EXPECT_EQ(fake.files.createdFolders, std::vector<std::string>{kFolder});
  ASSERT_EQ(fake.processes.launches.size(), 1u);
  const platform::ProcessLaunch &launch = fake.processes.launches[0];
  EXPECT_EQ(launch.executable, "/usr/bin/maim");
  EXPECT_EQ(launch.arguments, (std::vector<std::string>{"-s", "-u", kOutput}));
  EXPECT_EQ(launch.workingDirectory, "/home/tester");
  EXPECT_EQ(launch.environment.at("DISPLAY"), ":7");
  // The picture is the user's alone from its first byte.
  EXPECT_TRUE(launch.privateFiles);
  // Nothing waits for the tool and the panel is left alone.
  EXPECT_TRUE(sent.empty());
  fake.clock.runUntilIdle();
  // Running the clock shows that nothing was scheduled by the launch itself.
  EXPECT_TRUE(events.empty());
}

TEST_F(RegionScreenshotTest, OnlyTheFileDecidesTheOutcome) {
  struct Case {
    const char *name;
    std::function<void(FakeFiles &)> toolWrote;
    json answer;
  };
  // Only a file that is present, has attributes and ends with the closing chunk counts as taken. A
  // truncated, empty, missing or attribute-less file cancels.
  const std::vector<Case> cases = {
      {"a whole picture", [](FakeFiles &f) { f.addFile(kOutput, kPicture); },
       kTaken},
      {"a picture cut short (a full disk)",
       [](FakeFiles &f) {
         f.addFile(kOutput, kPicture.substr(0, kPicture.size() - 1));
       },
       kCancelled},
      {"no file (Escape)", [](FakeFiles &) {}, kCancelled},
      {"an empty file", [](FakeFiles &f) { f.addFile(kOutput, ""); },
       kCancelled},
      {"a file without attributes",
       [](FakeFiles &f) {
         f.addFile(kOutput, "\x89PNG");
         f.noAttributes.insert(kOutput);
       },
       kCancelled},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    events.clear();
    // The fixture is shared across cases, so the file, attributes, launches and records are reset
    // before each capture.
    fake.files.removeItem(kOutput);
    fake.files.noAttributes.clear();
    fake.processes.launches.clear();
    screenshot->captureRegion();
    c.toolWrote(fake.files);
    toolExits();
    EXPECT_EQ(sent, std::vector<json>{c.answer});
    // Only a picture the tool wrote and we refused is worth a word.
    bool cutShort = std::string(c.name).starts_with("a picture cut short");
    // A notification is raised only when the tool wrote a file that was then refused as
    // incomplete.
    EXPECT_EQ(fake.alert.notifications.size(), cutShort ? 1u : 0u);
    fake.alert.notifications.clear();
    // The panel is presented, and focused, before the page hears of it.
    if (c.answer == kTaken)
      EXPECT_EQ(events, (std::vector<std::string>{"present", "send"}));
    else
      EXPECT_EQ(events, std::vector<std::string>{"send"});
  }
}

// When the spawn fails, the cancel is sent at once, with no exit to wait for and without
// presenting the panel.
TEST_F(RegionScreenshotTest, ToolThatCannotStartCancelsAtOnce) {
  fake.processes.failNextSpawn = "No such file or directory";
  screenshot->captureRegion();
  EXPECT_EQ(sent, std::vector<json>{kCancelled});
  EXPECT_EQ(events, std::vector<std::string>{"send"});
}

// Each capture gets its own timestamped path, one second apart. Exits reported in reverse order
// are each judged by their own file: the second has a picture, the first has none, and commands go
// out in exit order.
TEST_F(RegionScreenshotTest, CapturesRunSideBySideAndReportOnTheirOwn) {
  screenshot->captureRegion();
  fake.wallClock.seconds += 1;
  screenshot->captureRegion();
  std::string second = std::string(kFolder) + "/1700000001500-Screenshot.png";
  fake.files.addFile(second, kPicture);

  toolExits(1);
  toolExits(0);

  EXPECT_EQ(sent, (std::vector<json>{{{"action", "screenshotTaken"},
                                      {"path", second},
                                      {"name", "Screenshot.png"}},
                                     kCancelled}));
}

TEST_F(RegionScreenshotTest, NothingIsSentOnceTheOwnerHasGone) {
  screenshot->captureRegion();
  fake.files.addFile(kOutput, "\x89PNG");
  // The handler is copied out before the owner is destroyed, then run afterwards. Neither callback
  // may be reached.
  auto onExit = fake.processes.launches[0].onExit;
  screenshot.reset();
  fake.background.async(onExit);
  fake.clock.runUntilIdle();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(events.empty());
}

TEST(ScreenshotToolTest, ChoosesTheToolFromTheSetting) {
  struct Case {
    const char *name;
    std::string setting;
    std::vector<std::string> installed;
    ScreenshotTool expected;
    std::vector<std::string> arguments;
  };
  // With an empty setting, maim is searched for in PATH and then import. When neither is found,
  // the result is import's usual path. A setting containing a path is used unchecked. A bare name
  // is looked up in PATH, where /opt/bin comes first. import-style tools take only the output
  // path.
  const std::vector<Case> cases = {
      {"maim by default",
       "",
       {"/usr/bin/maim", "/usr/bin/import"},
       {"/usr/bin/maim", false},
       {"-s", "-u", "/out.png"}},
      {"maim found in PATH",
       "",
       {"/opt/bin/maim"},
       {"/opt/bin/maim", false},
       {"-s", "-u", "/out.png"}},
      {"import without maim",
       "",
       {"/usr/bin/import"},
       {"/usr/bin/import", true},
       {"/out.png"}},
      {"neither: import's usual place, which fails to start",
       "",
       {},
       {"/usr/bin/import", true},
       {"/out.png"}},
      {"a path as given, even a missing one",
       "/nowhere/maim",
       {},
       {"/nowhere/maim", false},
       {"-s", "-u", "/out.png"}},
      {"an import path",
       "/opt/im/import",
       {},
       {"/opt/im/import", true},
       {"/out.png"}},
      {"a name looked up in PATH",
       "import",
       {"/opt/bin/import"},
       {"/opt/bin/import", true},
       {"/out.png"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform per case keeps executables installed for one case from being found in the
    // next.
    FakePlatform fake;
    fake.processInfo.env = {{"PATH", "/opt/bin:/usr/bin"}};
    for (const auto &path : c.installed)
      fake.files.addExecutable(path);
    ScreenshotTool tool =
        ScreenshotTool::fromSetting(c.setting, fake.processInfo, fake.files);
    EXPECT_EQ(tool.executable, c.expected.executable);
    EXPECT_EQ(tool.importStyle, c.expected.importStyle);
    EXPECT_EQ(tool.arguments("/out.png"), c.arguments);
  }
}
