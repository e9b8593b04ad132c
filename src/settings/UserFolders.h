#pragma once

#include <map>
#include <string>

#include "platform/ProcessInfo.h"

// The folders the user's files go to, after the XDG base directory rules,
// in the home this process was given.
struct UserFolders {
  // $HOME when it is an absolute path, else the user database's home.
  std::string home;
  // $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
  std::string dataHome;
  // $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config.
  std::string configHome;
};

UserFolders userFolders(const std::map<std::string, std::string> &environment,
                        const std::string &databaseHome);
UserFolders userFolders(platform::ProcessInfo &processInfo);

// Where pasted files, pictures and screenshots are staged:
// <data home>/Zarvo Diduz/attachments.
std::string attachmentsFolderPath(const UserFolders &folders);
