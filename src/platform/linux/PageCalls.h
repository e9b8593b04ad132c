#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::linux_impl {

// A script that only calls a page function if the page has it, with literal
// arguments: `window.f && window.f(1, -2.5, 'text')`, the form of the
// updates the application sends many times a second (pointer, levels,
// microphone frames). The script runner calls such a function directly
// instead of having the page parse and compile new source for each.
struct PageCall {
  std::string function;
  // Numbers, and strings that were single-quoted without escapes or line
  // breaks (their text is their value).
  std::vector<std::variant<double, std::string_view>> arguments;
};

// The call `script` makes, when it has exactly that form and each argument
// means the same as a number or string here as it does to the page (so no
// legacy octal like `010`); otherwise nothing, and the script is evaluated.
std::optional<PageCall> pageCallOf(std::string_view script);

} // namespace platform::linux_impl
