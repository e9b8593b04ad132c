#include <charconv>
#include <cstdint>
#include <vector>

#include "update/QuorinUpdater.h"

namespace {

// A decimal integer with an optional leading "+" or "-" that fits 64 signed
// bits; anything else (letters, spaces, overflow) counts as 0.
std::int64_t numberOrZero(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
    digits.remove_prefix(1);
  if (digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  // from_chars takes a "-" but no "+".
  std::string_view text = piece.front() == '+' ? digits : piece;
  std::int64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return 0;
  return value;
}

// The numbers of the non-empty pieces between the dots.
std::vector<std::int64_t> versionNumbers(std::string_view version) {
  std::vector<std::int64_t> numbers;
  while (!version.empty()) {
    std::size_t dot = version.find('.');
    std::string_view piece = version.substr(0, dot);
    if (!piece.empty())
      numbers.push_back(numberOrZero(piece));
    if (dot == std::string_view::npos)
      break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

} // namespace

bool QuorinUpdater::isNewer(std::string_view version, std::string_view build,
                            std::string_view thanVersion,
                            std::string_view thanBuild) {
  auto first = versionNumbers(version);
  auto second = versionNumbers(thanVersion);
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    std::int64_t a = i < first.size() ? first[i] : 0;
    std::int64_t b = i < second.size() ? second[i] : 0;
    if (a != b)
      return a > b;
  }
  return numberOrZero(build) > numberOrZero(thanBuild);
}
