#pragma once

#include <map>
#include <string>

#include "platform/UserDefaults.h"

// The registered defaults of the settings the page can change: registered
// before the settings are read, never written out.
const std::map<std::string, platform::DefaultsValue> &settingDefaults();
