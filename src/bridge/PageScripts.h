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

std::string micFrame(const std::string &base64Pcm16, float level);
std::string speakerEnergy(float level);
// Silence, then the end of the reply.
std::string speechEnded();
std::string cursorMove(int x, int y);
std::string collapsedPointer(int x, int y);
std::string pouchHover(bool hovering);
std::string pouchTucked(bool tucked, bool animated);

// Sets window.__ZARVO_RAZOD_AUTH_TOKEN to exactly `token` in a single-quoted
// string literal.
std::string authTokenScript(const std::string &token);

// A single-precision level as the shortest decimal that reads back the same.
std::string numberLiteral(float value);

} // namespace PageScripts
