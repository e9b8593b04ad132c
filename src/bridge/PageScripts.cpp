#include "bridge/PageScripts.h"

#include <charconv>
#include <cmath>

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

std::string numberLiteral(float value) {
  if (!std::isfinite(value))
    value = 0;
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string micFrame(const std::string &base64Pcm16, float level) {
  return "window.__onNativeMicFrame && window.__onNativeMicFrame('" +
         base64Pcm16 + "', " + numberLiteral(level) + ")";
}

std::string speakerEnergy(float level) {
  return "window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(" +
         numberLiteral(level) + ")";
}

std::string speechEnded() {
  return "window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0); "
         "window.__onNativeSpeechEnded && window.__onNativeSpeechEnded();";
}

std::string cursorMove(int x, int y) {
  return "window.__onNativeCursorMove && window.__onNativeCursorMove(" +
         std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string collapsedPointer(int x, int y) {
  return "window.__onCollapsedPointer && window.__onCollapsedPointer(" +
         std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string pouchHover(bool hovering) {
  return std::string("document.getElementById('notch-pouch')?.setAttribute("
                     "'data-hover', '") +
         (hovering ? "true" : "false") + "')";
}

std::string pouchTucked(bool tucked, bool animated) {
  std::string instant = animated ? "false" : "true";
  return "(function(){var p=document.getElementById('notch-pouch'); if(!p) "
         "return;\np.dataset.instant='" +
         instant + "'; p.dataset.tucked='" + (tucked ? "true" : "false") +
         "';\nif(!" + (animated ? "true" : "false") +
         "){ void p.offsetWidth; requestAnimationFrame(function(){ "
         "p.dataset.instant='false'; }); }})();";
}

std::string authTokenScript(const std::string &token) {
  std::string escaped;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\'')
      escaped += "\\'";
    // Line breaks would end the literal or the statement.
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (token.compare(i, 3, "\xE2\x80\xA8") == 0)
      escaped += "\\u2028", i += 2;
    else if (token.compare(i, 3, "\xE2\x80\xA9") == 0)
      escaped += "\\u2029", i += 2;
    else
      escaped += c;
  }
  return "window.__ZARVO_RAZOD_AUTH_TOKEN='" + escaped + "';";
}

} // namespace PageScripts
