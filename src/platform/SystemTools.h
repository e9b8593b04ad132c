#pragma once

#include <string>
#include <vector>

namespace platform {

struct ToolResult {
  int status = -1;    // -1 when the tool could not be started
  std::string output; // standard output and standard error together
};

// The system tools the updater relies on, by their absolute paths: disk
// images ("/usr/bin/hdiutil"), code signatures ("/usr/bin/codesign"),
// notarization ("/usr/sbin/spctl") and copies ("/usr/bin/ditto"). Callable
// from any thread; blocks until the tool has finished.
class SystemTools {
public:
  virtual ~SystemTools() = default;
  virtual ToolResult run(const std::string &path,
                         const std::vector<std::string> &arguments) = 0;
};

} // namespace platform
