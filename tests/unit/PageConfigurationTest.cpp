/*
 * pageConfiguration always names the razodHost handler and allows playback without a user action.
 * It adds the auth-token script only when a token is given.
 */
#include <gtest/gtest.h>

#include "bridge/PageConfiguration.h"
#include "bridge/PageScripts.h"

TEST(PageConfigurationTest, TheTokenReachesThePageOnlyWhenThereIsOne) {
  // A token containing an apostrophe must produce exactly the script that authTokenScript builds
  // for it.
  auto configuration = pageConfiguration("it's");
  EXPECT_EQ(configuration.messageHandlerName, "razodHost");
  EXPECT_FALSE(configuration.mediaPlaybackRequiresUserAction);
  EXPECT_EQ(configuration.userScript, PageScripts::authTokenScript("it's"));

  // Neither made at launch nor found on disk: no script is injected.
  configuration = pageConfiguration(std::nullopt);
  EXPECT_EQ(configuration.messageHandlerName, "razodHost");
  EXPECT_FALSE(configuration.mediaPlaybackRequiresUserAction);
  EXPECT_FALSE(configuration.userScript);
}
