/*
 * Recognises `window.f && window.f(...)` scripts with a cursor that consumes text from the front.
 * `pageCallOf` reads the guarded name and requires the call to use the same name. It then reads
 * comma-separated arguments with spaces allowed only around them. Any other shape, or any text
 * left over, yields nothing.
 */
#include "platform/linux/PageCalls.h"

#include <charconv>
#include <cmath>

namespace platform::linux_impl {

namespace {

bool identifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '$';
}

bool identifierPart(char c) {
  return identifierStart(c) || (c >= '0' && c <= '9');
}

bool numberPart(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' ||
         c == 'e' || c == 'E';
}

// What ends a string argument: its quote, or what would mean something else
// inside it (an escape, a line break, a NUL that C strings would end at).
constexpr std::string_view kStringEnds("'\\\n\r\0", 5);

struct Reader {
  std::string_view text;

  // Consumes the word only on an exact match; otherwise the text is left untouched.
  bool take(std::string_view word) {
    if (!text.starts_with(word))
      return false;
    text.remove_prefix(word.size());
    return true;
  }
  void skipSpaces() {
    while (!text.empty() && text.front() == ' ')
      text.remove_prefix(1);
  }
  std::string_view identifier() {
    if (text.empty() || !identifierStart(text.front()))
      return {};
    std::size_t n = 1;
    while (n < text.size() && identifierPart(text[n]))
      ++n;
    std::string_view name = text.substr(0, n);
    text.remove_prefix(n);
    return name;
  }
  std::optional<std::variant<double, std::string_view>> argument() {
    if (take("'")) {
      // Only a closing quote ends the string well. In 'a\'b', the scan stops at the backslash, so
      // the call is rejected.
      std::size_t end = text.find_first_of(kStringEnds);
      if (end == std::string_view::npos || text[end] != '\'')
        return std::nullopt;
      // The value is a view into `script`, so the returned call must not outlive the caller's
      // text.
      std::string_view value = text.substr(0, end);
      text.remove_prefix(end + 1);
      return value;
    }
    std::size_t n = 0;
    // The scan is greedy, so "1-2" is taken whole and then fails the end check after `from_chars`.
    while (n < text.size() && numberPart(text[n]))
      ++n;
    std::string_view literal = text.substr(0, n);
    text.remove_prefix(n);
    // A leading sign is the page's unary operator on the number after it.
    std::string_view digits = literal;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    // `010` is octal to the page.
    if (digits.size() > 1 && digits[0] == '0' && digits[1] >= '0' &&
        digits[1] <= '9')
      return std::nullopt;
    // A second sign, as in "--1", is refused, and so is nothing at all, as with a bare identifier
    // argument.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
      return std::nullopt;
    double value = 0;
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters or out-of-range values such as "1e999" reject the call.
    if (error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
      return std::nullopt;
    // The sign removed earlier is put back: "-2.5" gives -2.5, and "+3" gives 3.
    return literal.front() == '-' ? -value : value;
  }
};

} // namespace

std::optional<PageCall> pageCallOf(std::string_view script) {
  Reader in{script};
  if (!in.take("window."))
    return std::nullopt;
  std::string_view name = in.identifier();
  // The spacing around `&&` must be exactly one space each side; "window.f && window.g(1)" fails
  // because the names differ.
  if (name.empty() || !in.take(" && window.") || in.identifier() != name ||
      !in.take("("))
    return std::nullopt;
  PageCall call{std::string(name), {}};
  in.skipSpaces();
  // "()" or "( )" gives a call with no arguments.
  if (!in.take(")")) {
    for (;;) {
      in.skipSpaces();
      auto argument = in.argument();
      if (!argument)
        return std::nullopt;
      call.arguments.push_back(*argument);
      in.skipSpaces();
      if (in.take(")"))
        break;
      if (!in.take(","))
        return std::nullopt;
    }
  }
  // Anything after the closing parenthesis, even ";", sends the script to be evaluated instead.
  if (!in.text.empty())
    return std::nullopt;
  return call;
}

} // namespace platform::linux_impl
