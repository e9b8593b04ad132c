#include "update/UpdateManifest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "coding/UriReference.h"

using nlohmann::json;

namespace {

constexpr std::int64_t kLargestSize = 999'999'999;

std::optional<json> parseObject(std::string_view text) {
  // Malformed text parses to a discarded value; the catch keeps any other
  // library error inside the decoder.
  try {
    json value = json::parse(text, nullptr, false);
    if (value.is_object())
      return value;
  } catch (const json::exception &) {
  }
  return std::nullopt;
}

std::optional<std::string> requiredText(const json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

// An integral JSON number that fits 64 signed bits, written as an integer
// or not (1000 and 1e3 alike).
std::optional<std::int64_t> requiredInt64(const json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return std::int64_t(value);
  }
  if (it->is_number_integer())
    return it->get<std::int64_t>();
  if (it->is_number_float()) {
    double value = it->get<double>();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isfinite(value) && std::trunc(value) == value && value >= -limit &&
        value < limit)
      return std::int64_t(value);
  }
  return std::nullopt;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<SignedEnvelope> decodeEnvelope(std::string_view text) {
  auto object = parseObject(text);
  if (!object)
    return std::nullopt;
  auto payload = requiredText(*object, "payload");
  auto signature = requiredText(*object, "signature");
  if (!payload || !signature)
    return std::nullopt;
  return SignedEnvelope{std::move(*payload), std::move(*signature)};
}

std::optional<UpdateManifest> decodeManifest(std::string_view text) {
  auto object = parseObject(text);
  if (!object)
    return std::nullopt;
  UpdateManifest manifest;
  struct Field {
    const char *key;
    std::string *target;
  };
  for (auto [key, target] :
       {Field{"kind", &manifest.kind}, Field{"audience", &manifest.audience},
        Field{"version", &manifest.version}, Field{"build", &manifest.build},
        Field{"url", &manifest.url}, Field{"sha256", &manifest.sha256}}) {
    auto value = requiredText(*object, key);
    if (!value)
      return std::nullopt;
    *target = std::move(*value);
  }
  auto size = requiredInt64(*object, "size");
  if (!size)
    return std::nullopt;
  manifest.size = *size;
  if (auto it = object->find("notes"); it != object->end() && !it->is_null()) {
    if (!it->is_string())
      return std::nullopt;
    manifest.notes = it->get<std::string>();
  }
  return manifest;
}

bool isAcceptableManifest(const UpdateManifest &manifest,
                          std::string_view audience, std::string_view origin) {
  if (manifest.kind != "quorin-update")
    return false;
  if (manifest.audience != audience)
    return false;
  auto url = parseUriReference(manifest.url);
  if (!url)
    return false;
  if (url->scheme != "https")
    return false;
  auto release = parseUriReference(origin);
  std::optional<std::string> releaseHost;
  if (release)
    releaseHost = release->host;
  if (url->host != releaseHost)
    return false;
  if (manifest.sha256.size() != 64 ||
      !std::all_of(manifest.sha256.begin(), manifest.sha256.end(), isHexDigit))
    return false;
  return manifest.size > 0 && manifest.size <= kLargestSize;
}
