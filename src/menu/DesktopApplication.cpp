#include "menu/StatusMenu.h"

std::string builtInDesktopApplication() { return QUORIN_DESKTOP_APP; }
