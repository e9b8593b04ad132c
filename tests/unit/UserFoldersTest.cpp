#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/UserFolders.h"

TEST(UserFoldersTest, FollowTheGivenHomeAndAbsoluteXdgVariables) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> environment;
    std::string home, dataHome, configHome, attachments;
  };
  const std::string db = "/home/db";
  const std::vector<Case> cases = {
      {"no variables: the user database's home",
       {},
       "/home/db",
       "/home/db/.local/share",
       "/home/db/.config",
       "/home/db/.local/share/Zarvo Diduz/attachments"},
      {"HOME given",
       {{"HOME", "/tmp/given/"}},
       "/tmp/given",
       "/tmp/given/.local/share",
       "/tmp/given/.config",
       "/tmp/given/.local/share/Zarvo Diduz/attachments"},
      {"XDG variables given",
       {{"HOME", "/tmp/given"},
        {"XDG_DATA_HOME", "/srv/data/"},
        {"XDG_CONFIG_HOME", "/srv/conf"}},
       "/tmp/given",
       "/srv/data",
       "/srv/conf",
       "/srv/data/Zarvo Diduz/attachments"},
      {"relative and empty values are ignored",
       {{"HOME", "relative"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", ""}},
       "/home/db",
       "/home/db/.local/share",
       "/home/db/.config",
       "/home/db/.local/share/Zarvo Diduz/attachments"},
      {"a home of / gives no double slash",
       {{"HOME", "/"}},
       "/",
       "/.local/share",
       "/.config",
       "/.local/share/Zarvo Diduz/attachments"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UserFolders folders = userFolders(c.environment, db);
    EXPECT_EQ(folders.home, c.home);
    EXPECT_EQ(folders.dataHome, c.dataHome);
    EXPECT_EQ(folders.configHome, c.configHome);
    EXPECT_EQ(attachmentsFolderPath(folders), c.attachments);
  }
}
