#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The exact scripts the native side evaluates in the page. Every call is
// guarded so that it does nothing while the page lacks the function.
namespace PageScripts {

// "window.__razodCommand && window.__razodCommand(<compact JSON>)", or
// nothing when the command cannot be serialised as UTF-8 JSON.
std::optional<std::string> command(const nlohmann::json &command);

} // namespace PageScripts
