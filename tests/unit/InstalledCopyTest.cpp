/*
 * Checks loginItemProgram, which picks the program a login item starts from the bundle path, the
 * bundle's inner executable and the files present.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/InstalledCopy.h"
#include "support/FakePlatform.h"

// Launch at login starts the installed launcher only when the bundle sits
// where an install puts it and the launcher is there beside it.
TEST(InstalledCopyTest, LoginItemStartsTheLauncherOfAnInstalledCopy) {
  struct Case {
    const char *name;
    std::string bundle;
    std::vector<std::string> executables;
    std::string program;
  };
  // The executable inside the bundle, which is the result whenever no installed launcher applies.
  const std::string exe = "/Contents/MacOS/Quorin";
  // A launcher counts only at <prefix>/bin/quorin, for a bundle at <prefix>/lib/quorin/Quorin.app.
  // A trailing slash is tolerated, but libquorin is not lib/quorin.
  const std::vector<Case> cases = {
      {"installed under ~/.local",
       "/home/u/.local/lib/quorin/Quorin.app",
       {"/home/u/.local/bin/quorin"},
       "/home/u/.local/bin/quorin"},
      {"installed under /usr, trailing slash",
       "/usr/lib/quorin/Quorin.app/",
       {"/usr/bin/quorin"},
       "/usr/bin/quorin"},
      {"launcher removed",
       "/usr/local/lib/quorin/Quorin.app",
       {},
       "/usr/local/lib/quorin/Quorin.app" + exe},
      {"a checkout build",
       "/src/quorin/build/Quorin.app",
       {"/src/quorin/bin/quorin"},
       "/src/quorin/build/Quorin.app" + exe},
      {"a folder merely ending in quorin",
       "/opt/libquorin/Quorin.app",
       {"/opt/bin/quorin"},
       "/opt/libquorin/Quorin.app" + exe},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh files for each case, so one case's launcher cannot satisfy another.
    FakeFiles files;
    for (const auto &path : c.executables)
      files.addExecutable(path);
    EXPECT_EQ(loginItemProgram(c.bundle, c.bundle + exe, files), c.program);
  }
}
