#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

// The "type" of every message the page may post to "razodHost", in the order
// the router compares them.
namespace PageMessage {

inline constexpr std::string_view hitRect = "hitRect";
inline constexpr std::string_view rosterLoaded = "rosterLoaded";
inline constexpr std::string_view audioStart = "audioStart";
inline constexpr std::string_view audioPlay = "audioPlay";
inline constexpr std::string_view audioStopPlayback = "audioStopPlayback";
inline constexpr std::string_view audioSetMuted = "audioSetMuted";
inline constexpr std::string_view audioStop = "audioStop";
inline constexpr std::string_view focusInput = "focusInput";
inline constexpr std::string_view cursor = "cursor";
inline constexpr std::string_view keyWindow = "keyWindow";
inline constexpr std::string_view startDictation = "startDictation";
inline constexpr std::string_view elevenKeySave = "elevenKeySave";
inline constexpr std::string_view elevenKeyRemove = "elevenKeyRemove";
inline constexpr std::string_view elevenToken = "elevenToken";
inline constexpr std::string_view settingsGet = "settingsGet";
inline constexpr std::string_view settingsSet = "settingsSet";
inline constexpr std::string_view updateCheck = "updateCheck";
inline constexpr std::string_view updateDownload = "updateDownload";
inline constexpr std::string_view updateInstall = "updateInstall";
inline constexpr std::string_view openLoginItems = "openLoginItems";
inline constexpr std::string_view shareUsage = "shareUsage";
inline constexpr std::string_view quitApp = "quitApp";
inline constexpr std::string_view captureRegion = "captureRegion";

} // namespace PageMessage

// The messages that carry fields, decoded. A field of the wrong kind counts
// as absent and takes the default given here; no body is ever refused.

// The page's clickable area and what it shows.
struct HitRectMessage {
  static constexpr std::string_view type = PageMessage::hitRect;
  static HitRectMessage decode(const nlohmann::json &body);

  std::optional<double> x, y, width, height;
  bool isOpen = false;
  bool isTyping = false;
  std::optional<std::string> botName;
  std::optional<std::string> callPhase;

  // The area, each missing edge taken from `fallback`.
  platform::Rect rect(const platform::Rect &fallback) const;
};

struct RosterLoadedMessage {
  static constexpr std::string_view type = PageMessage::rosterLoaded;
  static RosterLoadedMessage decode(const nlohmann::json &body);

  // Absent unless "bots" is an array of objects of strings.
  std::optional<std::vector<std::map<std::string, std::string>>> bots;
  std::optional<std::string> selectedBotId;
};

struct AudioPlayMessage {
  static constexpr std::string_view type = PageMessage::audioPlay;
  static AudioPlayMessage decode(const nlohmann::json &body);

  std::optional<std::string> base64;
};

struct AudioSetMutedMessage {
  static constexpr std::string_view type = PageMessage::audioSetMuted;
  static AudioSetMutedMessage decode(const nlohmann::json &body);

  bool muted = false;
};

struct CursorMessage {
  static constexpr std::string_view type = PageMessage::cursor;
  static CursorMessage decode(const nlohmann::json &body);

  std::optional<std::string> kind;
};

struct ElevenKeySaveMessage {
  static constexpr std::string_view type = PageMessage::elevenKeySave;
  static ElevenKeySaveMessage decode(const nlohmann::json &body);

  std::string key;
};

struct ElevenTokenMessage {
  static constexpr std::string_view type = PageMessage::elevenToken;
  static ElevenTokenMessage decode(const nlohmann::json &body);

  std::string reqId;
};

struct SettingsSetMessage {
  static constexpr std::string_view type = PageMessage::settingsSet;
  static SettingsSetMessage decode(const nlohmann::json &body);

  std::string key;
  // Any JSON value, null included; absent when the field is missing.
  std::optional<nlohmann::json> value;
};

struct ShareUsageMessage {
  static constexpr std::string_view type = PageMessage::shareUsage;
  static ShareUsageMessage decode(const nlohmann::json &body);

  std::string action = "copy";
  std::string png;
  std::string text;
};
