#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessInfo.h"
#include "platform/WallClock.h"
#include "platform/Workspace.h"

// Shares the page's PNG picture of its usage summary: saved to the
// Downloads folder and shown in the file manager, copied to the clipboard,
// or copied and posted through the X post-intent page. Every request gets
// exactly one "usageShared" answer. Main thread only.
class UsageSharing {
public:
  using SendCommand = std::function<void(const nlohmann::json &)>;

  static constexpr std::size_t maxBase64Length = 15'999'999;
  static constexpr std::size_t postTextLength = 280;
  // Saved pictures are shown in the file manager at most this often.
  static constexpr double revealInterval = 5;

  // `shareHost` is the post-intent page's host (the build setting
  // QUORIN_SHARE_HOST by default).
  struct Services {
    platform::MainQueue &mainQueue;
    platform::Files &files;
    platform::WallClock &wallClock;
    platform::ProcessInfo &processInfo;
    platform::Workspace &workspace;
    platform::Pasteboard &pasteboard;
  };

  UsageSharing(Services services, SendCommand sendCommand);
  UsageSharing(Services services, SendCommand sendCommand,
               std::string shareHost);

  void shareUsage(const std::string &action, const std::string &base64,
                  const std::string &text);

  // "Quorin usage 2024-03-05.png", or with " <counter>" before ".png" from
  // 2 on.
  static std::string savedFileName(const platform::CalendarDate &date,
                                   int counter);
  // https://<host>/intent/post?text=<first 280 characters, encoded>
  static std::string postIntentURL(const std::string &host,
                                   const std::string &text);

private:
  // The bytes when the text is strict base64 of a PNG picture.
  static std::optional<std::string> decodePicture(const std::string &base64);
  // False when the file could not be written.
  bool save(const std::string &png);
  void copy(const std::string &png);
  void reply(const std::string &action, bool ok, const std::string &message);

  Services services_;
  SendCommand sendCommand_;
  std::string shareHost_;
  std::optional<double> lastReveal_; // on the main queue's clock
};
