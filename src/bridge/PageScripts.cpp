#include "bridge/PageScripts.h"

namespace PageScripts {

std::optional<std::string> command(const nlohmann::json &command) {
  std::string json;
  try {
    // Strict: text that is not valid UTF-8 makes the command unsendable.
    json = command.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
  return "window.__razodCommand && window.__razodCommand(" + json + ")";
}

} // namespace PageScripts
