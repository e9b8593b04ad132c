#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Every command the page's window.__razodCommand understands, one builder
// each, so that the fields of a command are written in one place.
namespace PageCommands {

nlohmann::json toggleExpand();
nlohmann::json toggleVoiceCall();
nlohmann::json prevBot();
nlohmann::json nextBot();
nlohmann::json escape();
nlohmann::json openPicker();
nlohmann::json selectBot(const std::string &botId);
nlohmann::json setRazodGeometry(long long razodWidth, long long razodHeight,
                                bool hasHardwareRazod);
nlohmann::json focusInput();
// "state" is one of "verifying", "valid", "storage", "error", "invalid",
// "permission", "network", "removed"; "code" goes only with "error".
nlohmann::json elevenKey(const std::string &state,
                         std::optional<long> code = std::nullopt);
nlohmann::json elevenTokenIssued(const std::string &reqId,
                                 const std::string &token);
nlohmann::json elevenTokenFailed(const std::string &reqId,
                                 const std::string &error);
nlohmann::json settings(nlohmann::json data);
nlohmann::json usageShared(bool ok, const std::string &share,
                           const std::string &message);

// One pasted item: staged at `path`, or refused with `error`.
struct PastedFile {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::string> error;
};
nlohmann::json attachPasted(const std::vector<PastedFile> &files);
nlohmann::json screenshotTaken(const std::string &path);
nlohmann::json screenshotCancelled();
nlohmann::json update(nlohmann::json state);

} // namespace PageCommands
