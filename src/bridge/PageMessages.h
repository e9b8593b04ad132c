#pragma once

#include <string_view>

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
