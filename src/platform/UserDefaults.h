#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using DefaultsValue = std::variant<bool, double, std::string>;

// The user's settings. A stored value wins over a registered default;
// registered defaults are never written out. `set` and `remove` answer
// whether the change was stored; a change that could not be stored is not
// kept in memory either.
class UserDefaults {
public:
  virtual ~UserDefaults() = default;
  virtual void
  registerDefaults(const std::map<std::string, DefaultsValue> &defaults) = 0;
  virtual std::optional<DefaultsValue> value(const std::string &key) = 0;
  virtual bool set(const std::string &key, const DefaultsValue &value) = 0;
  virtual bool remove(const std::string &key) = 0;

  std::optional<bool> boolValue(const std::string &key) {
    return typed<bool>(key);
  }
  std::optional<double> doubleValue(const std::string &key) {
    return typed<double>(key);
  }
  std::optional<std::string> stringValue(const std::string &key) {
    return typed<std::string>(key);
  }

private:
  template <typename T> std::optional<T> typed(const std::string &key) {
    auto v = value(key);
    if (v && std::holds_alternative<T>(*v))
      return std::get<T>(*v);
    return std::nullopt;
  }
};

} // namespace platform
