#include "bridge/PageCommands.h"

namespace PageCommands {

namespace {
nlohmann::json action(const char *name) { return {{"action", name}}; }
} // namespace

nlohmann::json toggleExpand() { return action("toggleExpand"); }
nlohmann::json toggleVoiceCall() { return action("toggleVoiceCall"); }
nlohmann::json prevBot() { return action("prevBot"); }
nlohmann::json nextBot() { return action("nextBot"); }
nlohmann::json escape() { return action("escape"); }
nlohmann::json openPicker() { return action("openPicker"); }
nlohmann::json focusInput() { return action("focusInput"); }
nlohmann::json screenshotCancelled() { return action("screenshotCancelled"); }

nlohmann::json selectBot(const std::string &botId) {
  return {{"action", "selectBot"}, {"botId", botId}};
}

nlohmann::json setRazodGeometry(long long razodWidth, long long razodHeight,
                                bool hasHardwareRazod) {
  return {{"action", "setRazodGeometry"},
          {"razodWidth", razodWidth},
          {"razodHeight", razodHeight},
          {"hasHardwareRazod", hasHardwareRazod}};
}

nlohmann::json elevenKey(const std::string &state, std::optional<long> code) {
  nlohmann::json command = {{"action", "elevenKey"}, {"state", state}};
  if (code)
    command["code"] = *code;
  return command;
}

nlohmann::json elevenTokenIssued(const std::string &reqId,
                                 const std::string &token) {
  return {{"action", "elevenToken"},
          {"reqId", reqId},
          {"ok", true},
          {"token", token}};
}

nlohmann::json elevenTokenFailed(const std::string &reqId,
                                 const std::string &error) {
  return {{"action", "elevenToken"},
          {"reqId", reqId},
          {"ok", false},
          {"error", error}};
}

nlohmann::json settings(nlohmann::json data) {
  return {{"action", "settings"}, {"data", std::move(data)}};
}

nlohmann::json usageShared(bool ok, const std::string &share,
                           const std::string &message) {
  return {{"action", "usageShared"},
          {"ok", ok},
          {"share", share},
          {"message", message}};
}

nlohmann::json attachPasted(const std::vector<PastedFile> &files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto &file : files) {
    nlohmann::json entry = {{"name", file.name}};
    if (file.path)
      entry["path"] = *file.path;
    if (file.error)
      entry["error"] = *file.error;
    list.push_back(std::move(entry));
  }
  return {{"action", "attachPasted"}, {"files", std::move(list)}};
}

nlohmann::json screenshotTaken(const std::string &path) {
  return {{"action", "screenshotTaken"},
          {"path", path},
          {"name", "Screenshot.png"}};
}

nlohmann::json update(nlohmann::json state) {
  return {{"action", "update"}, {"state", std::move(state)}};
}

} // namespace PageCommands
