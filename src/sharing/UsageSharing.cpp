/*
 * Handles one share request from the page. It decodes and checks the picture, then either saves it
 * under a dated name in Downloads or copies it to the clipboard, and for "x" also opens a
 * post-intent page. Every path ends in exactly one reply. An empty share host turns off the post
 * page. lastReveal_ persists across saves, so the folder is revealed at most once per
 * revealInterval.
 */
#include "sharing/UsageSharing.h"

#include <cstdio>

#include "bridge/PageCommands.h"
#include "coding/ByteCoding.h"
#include "coding/PerceivedText.h"
#include "coding/PercentEncoding.h"
#include "settings/UserFolders.h"

#ifndef QUORIN_SHARE_HOST
#define QUORIN_SHARE_HOST "x.com"
#endif

namespace {

constexpr const char *kImageFailed = "Couldn't make the image.";
constexpr const char *kSaveFailed = "Couldn't save to Downloads.";

// Requires more than eight bytes and compares only the first four against fixed values.
bool isPNG(const Bytes &bytes) {
  return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 0x50 &&
         bytes[2] == 0x4E && bytes[3] == 0x47;
}

} // namespace

UsageSharing::UsageSharing(Services services, SendCommand sendCommand)
    : UsageSharing(services, std::move(sendCommand), QUORIN_SHARE_HOST) {}

UsageSharing::UsageSharing(Services services, SendCommand sendCommand,
                           std::string shareHost)
    : services_(services), sendCommand_(std::move(sendCommand)),
      shareHost_(std::move(shareHost)) {}

void UsageSharing::shareUsage(const std::string &action,
                              const std::string &base64,
                              const std::string &text) {
  auto png = decodePicture(base64);
  if (!png) {
    reply(action, false, kImageFailed);
    return;
  }
  // Any action other than "save", including an unknown one, copies the picture; only "x" also
  // opens the URL.
  if (action == "save") {
    if (!save(*png)) {
      reply(action, false, kSaveFailed);
      return;
    }
  } else {
    copy(*png);
    if (action == "x" && !shareHost_.empty())
      services_.workspace.openURL(postIntentURL(shareHost_, text));
  }
  reply(action, true, "");
}

std::optional<std::string>
UsageSharing::decodePicture(const std::string &base64) {
  // The length is checked before decoding, which bounds the work on oversized input.
  if (base64.size() > maxBase64Length)
    return std::nullopt;
  auto bytes = strictBase64(base64);
  if (!bytes || !isPNG(*bytes))
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool UsageSharing::save(const std::string &png) {
  // When the platform reports no downloads directory, <home>/Downloads is used.
  std::string folder = services_.processInfo.downloadsDirectory().value_or(
      userFolders(services_.processInfo).home + "/Downloads");
  services_.files.createFolders(folder);
  platform::CalendarDate today = services_.wallClock.today();
  // The first name has no counter. If it exists, " 2", then " 3" and so on are tried until a name
  // is free.
  std::string path = folder + "/" + savedFileName(today, 1);
  // Any item takes a name, a link that leads nowhere too.
  for (int counter = 2; services_.files.exists(path); ++counter)
    path = folder + "/" + savedFileName(today, counter);
  // A new file only: whatever took the name meanwhile is never replaced.
  if (services_.files.createFile(path, png) != platform::FileWrite::done)
    return false;
  // Many saves in a row show the folder once, not a window each.
  double now = services_.mainQueue.now();
  // With a 5 s interval, saves at 0, 3 and 6 s reveal at 0 and 6 only. A failed save returns
  // earlier and never touches lastReveal_.
  if (!lastReveal_ || now - *lastReveal_ >= revealInterval) {
    lastReveal_ = now;
    services_.workspace.revealFiles({path});
  }
  return true;
}

void UsageSharing::copy(const std::string &png) {
  services_.pasteboard.writePicture(png);
}

void UsageSharing::reply(const std::string &action, bool ok,
                         const std::string &message) {
  sendCommand_(PageCommands::usageShared(ok, action, message));
}

std::string UsageSharing::savedFileName(const platform::CalendarDate &date,
                                        int counter) {
  // The formatted date needs 11 bytes; snprintf truncates rather than overflows for unusual
  // values.
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", date.year, date.month,
                date.day);
  std::string name = std::string("Quorin usage ") + day;
  if (counter > 1)
    name += " " + std::to_string(counter);
  return name + ".png";
}

std::string UsageSharing::postIntentURL(const std::string &host,
                                        const std::string &text) {
  // The text is cut to postTextLength perceived characters before encoding, so a multi-code-point
  // character is never split.
  return "https://" + host + "/intent/post?text=" +
         percentEncoded(firstPerceivedCharacters(text, postTextLength));
}
