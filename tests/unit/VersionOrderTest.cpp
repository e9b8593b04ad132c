#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/QuorinUpdater.h"

TEST(VersionOrderTest, ComparesVersionsPieceByPieceThenBuilds) {
  struct Case {
    std::string version, build, thanVersion, thanBuild;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"1.10", "1", "1.9", "1", true},
      {"1.9", "1", "1.10", "1", false},
      {"2.0", "1", "1.99.99", "900", true},
      // Missing pieces count as 0, so the builds decide.
      {"1.2", "5", "1.2.0", "4", true},
      {"1.2.0", "4", "1.2", "5", false},
      {"1.2.3", "10", "1.2.3", "9", true},
      {"1.2.3", "9", "1.2.3", "9", false},
      // A lower version is not newer, whatever its build.
      {"1.2", "999", "1.3", "1", false},
      // Empty pieces are dropped: 1..2 is 1.2.
      {"1..2", "1", "1.2", "1", false},
      {"1..3", "1", "1.2", "1", true},
      {".2", "1", "1", "1", true},
      {"", "2", "0", "1", true},
      // Letters, spaces and overflow count as 0: 2.0-beta is 2.0.
      {"2.0-beta", "1", "2", "1", false},
      {"2.1-beta", "1", "2", "1", false},
      {"2.x", "1", "2.0", "0", true},
      {"2. 1", "1", "2.0", "1", false},
      {"1.99999999999999999999", "1", "1.0", "1", false},
      {"1.9223372036854775807", "1", "1.9223372036854775806", "1", true},
      // Signs are allowed once, before the digits.
      {"1.+2", "1", "1.1", "1", true},
      {"1.-2", "1", "1.0", "1", false},
      {"1.+-2", "1", "1.-1", "1", true},
      {"1.-9223372036854775808", "1", "1.-9223372036854775807", "1", false},
      // Builds follow the same rule and are never split at dots.
      {"1.0", "abc", "1.0", "0", false},
      {"1.0", "1", "1.0", "abc", true},
      {"1.0", "+7", "1.0", "6", true},
      {"1.0", "1.5", "1.0", "1", false},
      {"1.0", " 7", "1.0", "6", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version + " (" + c.build + ") vs " + c.thanVersion + " (" +
                 c.thanBuild + ")");
    EXPECT_EQ(
        QuorinUpdater::isNewer(c.version, c.build, c.thanVersion, c.thanBuild),
        c.newer);
  }
}
