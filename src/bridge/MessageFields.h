#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Fields of a page message, each taken only when it has the expected kind.
namespace MessageFields {

inline const nlohmann::json *find(const nlohmann::json &body, const char *key) {
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

inline std::optional<double> number(const nlohmann::json &body, const char *key) {
  auto *value = find(body, key);
  if (value && value->is_number())
    return value->get<double>();
  return std::nullopt;
}

inline std::optional<bool> boolean(const nlohmann::json &body, const char *key) {
  auto *value = find(body, key);
  if (value && value->is_boolean())
    return value->get<bool>();
  return std::nullopt;
}

inline std::optional<std::string> string(const nlohmann::json &body,
                                         const char *key) {
  auto *value = find(body, key);
  if (value && value->is_string())
    return value->get<std::string>();
  return std::nullopt;
}

} // namespace MessageFields
