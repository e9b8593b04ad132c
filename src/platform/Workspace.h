#pragma once

#include <string>
#include <vector>

namespace platform {

// The desktop's shared services for opening things on the user's behalf.
class Workspace {
public:
  virtual ~Workspace() = default;
  // Opens `url` with the user's default handler for its scheme; false when
  // nothing could be started.
  virtual bool openURL(const std::string &url) = 0;
  // Starts a desktop application named by its desktop entry id
  // ("org.example.App.desktop") or by an executable path, detached from this
  // process; false when it is not installed or could not be started.
  virtual bool openApplication(const std::string &application) = 0;
  // Shows the files selected in the file manager, or else opens the folder
  // that holds the first of them.
  virtual void revealFiles(const std::vector<std::string> &paths) = 0;
};

} // namespace platform
