#include "attachments/RegionScreenshot.h"

#include "bridge/PageCommands.h"

#ifndef QUORIN_SCREENSHOT_TOOL
#define QUORIN_SCREENSHOT_TOOL ""
#endif

namespace {

constexpr const char *kNotSaved = "Quorin couldn\u2019t save the screenshot";
constexpr const char *kNotSavedBody =
    "The picture was cut short. The disk may be full.";

// The first executable called `name` in the PATH folders, or else the
// path it would have in /usr/bin.
std::string findExecutable(const std::string &name,
                           platform::ProcessInfo &processInfo,
                           platform::Files &files) {
  auto env = processInfo.environment();
  std::string path = env.contains("PATH") ? env.at("PATH") : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos)
      end = path.size();
    std::string folder = path.substr(start, end - start);
    if (!folder.empty() && files.isExecutableFile(folder + "/" + name))
      return folder + "/" + name;
    start = end + 1;
  }
  return "/usr/bin/" + name;
}

// True when `bytes` end with a PNG's closing chunk: a tool that ran out of
// room leaves a picture cut short.
bool isCompletePNG(const std::string &bytes) {
  static const std::string end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  return bytes.size() >= end.size() && bytes.ends_with(end);
}

} // namespace

std::vector<std::string>
ScreenshotTool::arguments(const std::string &output) const {
  if (importStyle)
    return {output};
  return {"-s", "-u", output};
}

ScreenshotTool ScreenshotTool::fromSetting(const std::string &setting,
                                           platform::ProcessInfo &processInfo,
                                           platform::Files &files) {
  std::string executable = setting;
  if (executable.empty()) {
    executable = findExecutable("maim", processInfo, files);
    if (!files.isExecutableFile(executable))
      executable = findExecutable("import", processInfo, files);
  } else if (executable.find('/') == std::string::npos) {
    executable = findExecutable(executable, processInfo, files);
  }
  return {executable, lastPathComponent(executable) == "import"};
}

RegionScreenshot::RegionScreenshot(Services services, SendCommand sendCommand,
                                   std::function<void()> presentPanel,
                                   ScreenshotTool tool)
    : services_(services), sendCommand_(std::move(sendCommand)),
      presentPanel_(std::move(presentPanel)), tool_(std::move(tool)),
      folder_({services.files, services.wallClock, services.processInfo}) {}

RegionScreenshot::RegionScreenshot(Services services, SendCommand sendCommand,
                                   std::function<void()> presentPanel)
    : RegionScreenshot(
          services, std::move(sendCommand), std::move(presentPanel),
          ScreenshotTool::fromSetting(QUORIN_SCREENSHOT_TOOL,
                                      services.processInfo, services.files)) {}

void RegionScreenshot::captureRegion() {
  // A folder that cannot be made shows as a tool that wrote nothing.
  folder_.create();
  std::string output = folder_.path() + "/" +
                       std::to_string(folder_.nowMilliseconds()) +
                       "-Screenshot.png";
  platform::ProcessLaunch launch;
  launch.executable = tool_.executable;
  launch.arguments = tool_.arguments(output);
  launch.workingDirectory = services_.processInfo.homeDirectory();
  launch.environment = services_.processInfo.environment();
  launch.privateFiles = true;
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue &mainQueue = services_.mainQueue;
  launch.onExit = [this, alive, &mainQueue, output] {
    mainQueue.async([this, alive, output] {
      if (alive.lock())
        finishCapture(output);
    });
  };
  // The tool now owns the screen until the user drags or cancels; the
  // panel stays as it is and nothing waits for the tool.
  if (!services_.processes.spawn(launch).process)
    sendCommand_(PageCommands::screenshotCancelled());
}

void RegionScreenshot::finishCapture(const std::string &output) {
  // Only the file decides the outcome, never the tool's exit status.
  auto size = services_.files.fileSize(output);
  if (services_.files.itemKind(output) == platform::ItemKind::File && size &&
      *size > 0) {
    if (isCompletePNG(services_.files.read(output).value_or(""))) {
      presentPanel_();
      sendCommand_(PageCommands::screenshotTaken(output));
      return;
    }
    // The user dragged a region and is owed a word on why nothing came.
    services_.files.removeItem(output);
    services_.alert.notify(kNotSaved, kNotSavedBody);
  }
  sendCommand_(PageCommands::screenshotCancelled());
}
