/*
 * Checks the JavaScript snippets that PageScripts builds for the page: the auth-token assignment,
 * guarded command calls, native entry-point calls and number literals. The token test does not
 * compare raw strings. It reads the emitted literal back through readSingleQuoted and requires the
 * original token, so every escape must round-trip.
 */
#include <gtest/gtest.h>
#include <limits>

#include "bridge/PageScripts.h"

namespace {

// Reads back a single-quoted JavaScript string literal the way a JavaScript
// engine would, for the escapes the token script may contain.
std::optional<std::string> readSingleQuoted(const std::string &literal) {
  // Anything not wrapped in single quotes at both ends is refused, so an unescaped break-out shows
  // up as a mismatch rather than a crash.
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'')
    return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\'' || c == '\n' || c == '\r')
      return std::nullopt; // would end the literal or the line
    if (literal.compare(i, 3, "\xE2\x80\xA8") == 0 ||
        literal.compare(i, 3, "\xE2\x80\xA9") == 0)
      return std::nullopt; // line terminators for older engines
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash takes the next character. Escapes other than n, r and u stand for that character
    // itself, which covers \' and \\.
    char next = literal[++i];
    if (next == 'n')
      out += '\n';
    else if (next == 'r')
      out += '\r';
    else if (next == 'u') {
      std::string hex = literal.substr(i + 1, 4);
      out += hex == "2028" ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
      i += 4;
    } else
      out += next;
  }
  return out;
}

} // namespace

TEST(PageScriptsTest, TokenScriptSetsTheExactToken) {
  const std::string prefix = "window.__ZARVO_RAZOD_AUTH_TOKEN=";
  // The tokens cover the shape of a real token, quotes, backslashes, CR/LF, the two Unicode line
  // separators and an attempt to close the literal and run code.
  for (std::string token :
       {std::string("abcDEF-_0123456789abcDEF-_0123456789abcdefg"),
        std::string("it's a \\ token"), std::string("'\\'"),
        std::string("line\nbreak\r\nend"),
        std::string("sep\xE2\x80\xA8para\xE2\x80\xA9"),
        std::string("');alert(1);//")}) {
    std::string script = PageScripts::authTokenScript(token);
    // rfind with position 0 only matches at the start, so this asserts that the script begins with
    // the prefix.
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_TRUE(script.ends_with(";"));
    // Strips the prefix and the trailing semicolon, leaving just the quoted literal.
    std::string literal =
        script.substr(prefix.size(), script.size() - prefix.size() - 1);
    EXPECT_EQ(readSingleQuoted(literal), token) << script;
  }
  // Pins the exact form: a quote becomes \' and a backslash becomes \\.
  EXPECT_EQ(PageScripts::authTokenScript("a'b\\c"),
            "window.__ZARVO_RAZOD_AUTH_TOKEN='a\\'b\\\\c';");
}

// JSON is dumped without spaces and guarded by an existence check. nlohmann::json keeps object
// keys sorted, which is why the geometry keys come out alphabetically rather than in insertion
// order.
TEST(PageScriptsTest, CommandsAreCompactGuardedCalls) {
  nlohmann::json command = {{"action", "selectBot"}, {"botId", "a\"b"}};
  EXPECT_EQ(PageScripts::command(command),
            "window.__razodCommand && window.__razodCommand("
            "{\"action\":\"selectBot\",\"botId\":\"a\\\"b\"})");
  nlohmann::json geometry = {{"action", "setRazodGeometry"},
                             {"razodWidth", 185},
                             {"razodHeight", 32},
                             {"hasHardwareRazod", false}};
  EXPECT_EQ(PageScripts::command(geometry),
            "window.__razodCommand && window.__razodCommand("
            "{\"action\":\"setRazodGeometry\",\"hasHardwareRazod\":false,"
            "\"razodHeight\":32,\"razodWidth\":185})");
  // A string that is not valid UTF-8 cannot be dumped as JSON, so command yields nothing instead
  // of a script.
  EXPECT_FALSE(PageScripts::command({{"action", "x"}, {"bad", "\xFF"}}))
      << "text that is not UTF-8 cannot be sent";
}

TEST(PageScriptsTest, EntryPointTexts) {
  EXPECT_EQ(
      PageScripts::micFrame("AAEC", 0.25f),
      "window.__onNativeMicFrame && window.__onNativeMicFrame('AAEC', 0.25)");
  EXPECT_EQ(
      PageScripts::speakerEnergy(0.1f),
      "window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0.1)");
  EXPECT_EQ(
      PageScripts::speakerEnergy(0),
      "window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0)");
  // The speech-ended script first reports zero energy, so the page's meter drops before the ended
  // callback fires.
  EXPECT_EQ(
      PageScripts::speechEnded(),
      "window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0); "
      "window.__onNativeSpeechEnded && window.__onNativeSpeechEnded();");
  EXPECT_EQ(
      PageScripts::cursorMove(12, -3),
      "window.__onNativeCursorMove && window.__onNativeCursorMove(12, -3)");
  EXPECT_EQ(
      PageScripts::collapsedPointer(-1, -1),
      "window.__onCollapsedPointer && window.__onCollapsedPointer(-1, -1)");
  EXPECT_EQ(
      PageScripts::pouchHover(true),
      "document.getElementById('notch-pouch')?.setAttribute('data-hover', "
      "'true')");
  EXPECT_EQ(
      PageScripts::pouchHover(false),
      "document.getElementById('notch-pouch')?.setAttribute('data-hover', "
      "'false')");
  // The first argument becomes both data-instant and data-tucked. The second is written literally
  // into if(!…). When that is false, reading offsetWidth forces layout, and instant is cleared on
  // the next animation frame.
  EXPECT_EQ(PageScripts::pouchTucked(true, false),
            "(function(){var p=document.getElementById('notch-pouch'); if(!p) "
            "return;\np.dataset.instant='true'; p.dataset.tucked='true';\n"
            "if(!false){ void p.offsetWidth; requestAnimationFrame(function(){ "
            "p.dataset.instant='false'; }); }})();");
  EXPECT_EQ(PageScripts::pouchTucked(false, true),
            "(function(){var p=document.getElementById('notch-pouch'); if(!p) "
            "return;\np.dataset.instant='false'; p.dataset.tucked='false';\n"
            "if(!true){ void p.offsetWidth; requestAnimationFrame(function(){ "
            "p.dataset.instant='false'; }); }})();");
}

// Levels print with the fewest digits that round-trip a float, for example 0.123456789f gives
// 0.12345679. NaN and infinity have no JavaScript literal and become 0.
TEST(PageScriptsTest, LevelsAreShortestSinglePrecisionLiterals) {
  const std::pair<float, const char *> cases[] = {
      {0.0f, "0"},
      {1.0f, "1"},
      {0.1f, "0.1"},
      {0.123456789f, "0.12345679"},
      {1e-5f, "1e-05"},
      {std::numeric_limits<float>::quiet_NaN(), "0"},
      {std::numeric_limits<float>::infinity(), "0"}};
  for (const auto &[value, text] : cases)
    EXPECT_EQ(PageScripts::numberLiteral(value), text);
}
