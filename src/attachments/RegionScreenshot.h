#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "attachments/AttachmentsFolder.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"
#include "platform/Processes.h"

// The interactive region grabber: "maim -s -u PATH" (Escape cancels and
// writes nothing), or ImageMagick's "import PATH".
struct ScreenshotTool {
  std::string executable;
  bool importStyle = false;

  std::vector<std::string> arguments(const std::string &output) const;
  // From the build's setting: a path or a name looked up in PATH; empty
  // chooses maim when it is installed, else import.
  static ScreenshotTool fromSetting(const std::string &setting,
                                    platform::ProcessInfo &processInfo,
                                    platform::Files &files);
};

// Lets the user drag out a region of the screen, written straight into the
// attachments folder, and tells the page "screenshotTaken" with the file's
// path or "screenshotCancelled". Main thread only.
class RegionScreenshot {
public:
  using SendCommand = std::function<void(const nlohmann::json &)>;

  // `presentPanel` lets the panel take mouse events, activates the
  // application, makes the panel key and focuses its web view.
  struct Services {
    platform::MainQueue &mainQueue;
    platform::Processes &processes;
    platform::Files &files;
    platform::WallClock &wallClock;
    platform::ProcessInfo &processInfo;
    platform::Alert &alert;
  };

  RegionScreenshot(Services services, SendCommand sendCommand,
                   std::function<void()> presentPanel, ScreenshotTool tool);
  // The tool named by the build setting QUORIN_SCREENSHOT_TOOL.
  RegionScreenshot(Services services, SendCommand sendCommand,
                   std::function<void()> presentPanel);

  // Starts the tool and returns at once; the outcome arrives when it ends.
  void captureRegion();

private:
  void finishCapture(const std::string &output);

  Services services_;
  SendCommand sendCommand_;
  std::function<void()> presentPanel_;
  ScreenshotTool tool_;
  AttachmentsFolder folder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
