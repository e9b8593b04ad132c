#include "bridge/PageMessages.h"

#include "bridge/MessageFields.h"

using namespace MessageFields;
using nlohmann::json;

HitRectMessage HitRectMessage::decode(const json &body) {
  HitRectMessage m;
  m.x = number(body, "x");
  m.y = number(body, "y");
  m.width = number(body, "width");
  m.height = number(body, "height");
  m.isOpen = boolean(body, "isOpen").value_or(false);
  m.isTyping = boolean(body, "isTyping").value_or(false);
  m.botName = string(body, "botName");
  m.callPhase = string(body, "callPhase");
  return m;
}

platform::Rect HitRectMessage::rect(const platform::Rect &fallback) const {
  return {{x.value_or(fallback.origin.x), y.value_or(fallback.origin.y)},
          {width.value_or(fallback.size.width),
           height.value_or(fallback.size.height)}};
}

RosterLoadedMessage RosterLoadedMessage::decode(const json &body) {
  RosterLoadedMessage m;
  m.selectedBotId = string(body, "selectedBotId");
  auto *bots = find(body, "bots");
  if (!bots || !bots->is_array())
    return m;
  std::vector<std::map<std::string, std::string>> roster;
  for (const auto &bot : *bots) {
    if (!bot.is_object())
      return m;
    std::map<std::string, std::string> entry;
    for (const auto &[key, value] : bot.items()) {
      if (!value.is_string())
        return m;
      entry[key] = value.get<std::string>();
    }
    roster.push_back(std::move(entry));
  }
  m.bots = std::move(roster);
  return m;
}

AudioPlayMessage AudioPlayMessage::decode(const json &body) {
  return {string(body, "base64")};
}

AudioSetMutedMessage AudioSetMutedMessage::decode(const json &body) {
  return {boolean(body, "muted").value_or(false)};
}

CursorMessage CursorMessage::decode(const json &body) {
  return {string(body, "kind")};
}

ElevenKeySaveMessage ElevenKeySaveMessage::decode(const json &body) {
  return {string(body, "key").value_or("")};
}

ElevenTokenMessage ElevenTokenMessage::decode(const json &body) {
  return {string(body, "reqId").value_or("")};
}

SettingsSetMessage SettingsSetMessage::decode(const json &body) {
  auto *value = find(body, "value");
  return {string(body, "key").value_or(""),
          value ? std::optional<json>(*value) : std::nullopt};
}

ShareUsageMessage ShareUsageMessage::decode(const json &body) {
  return {string(body, "action").value_or("copy"),
          string(body, "png").value_or(""), string(body, "text").value_or("")};
}
