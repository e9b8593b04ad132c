#pragma once

#include <map>
#include <string>
#include <vector>

// What the page last reported about itself. Written by the page-message
// handlers; read by the parts that follow the page (presentation, hot keys,
// status menu). Main thread only.
struct PageState {
  bool isRazodOpen = false;
  bool isTypingInRazod = false;
  std::string currentBotName = "Chief";
  std::string currentCallPhase = "idle";
  // Each bot's fields as the page sent them; the menu reads "id" and "name".
  std::vector<std::map<std::string, std::string>> rosterBots;
  std::string selectedBotId;
};
