#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Files.h"

// How the local server is started: executable, arguments, working folder.
struct ServerLaunchPlan {
  std::string executable;
  std::vector<std::string> arguments;
  std::string workingDirectory;
};

ServerLaunchPlan planServerLaunch(platform::Bundle &bundle,
                                  platform::Files &files);

// The server's whole environment: a few of the application's variables,
// every LC_* one and an absolute XDG_CONFIG_HOME, plus the attachments folder
// it may read staged files from, the token and the exit-with-parent flag.
std::map<std::string, std::string>
serverEnvironment(const std::map<std::string, std::string> &application,
                  const std::string &token,
                  const std::string &attachmentsFolder);
