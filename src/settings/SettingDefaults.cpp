#include "settings/SettingDefaults.h"

const std::map<std::string, platform::DefaultsValue> &settingDefaults() {
  // Texts are spelled as std::string: a bare literal would pick the bool.
  static const std::map<std::string, platform::DefaultsValue> defaults = {
      {"quorin.sounds", true},
      {"quorin.replyPeek", true},
      {"quorin.display", std::string("mouse")},
      {"quorin.defaultBot", std::string()},
      {"quorin.autoUpdate", true},
      {"quorin.usageRazod", std::string("off")},
      {"quorin.placement", std::string("edge")},
  };
  return defaults;
}
