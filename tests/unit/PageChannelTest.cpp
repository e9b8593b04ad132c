/*
 * PageChannel forwards commands only to the web view it is attached to. Commands sent before any
 * attach or after a null attach are dropped, and earlier scripts are left as they were.
 */
#include <memory>

#include <gtest/gtest.h>

#include "bridge/PageChannel.h"
#include "bridge/PageScripts.h"
#include "support/FakePlatform.h"

TEST(PageChannelTest, CommandsReachOnlyTheAttachedWebView) {
  PageChannel channel;
  channel.send({{"action", "toggleExpand"}}); // nothing to reach yet

  auto web = std::make_shared<FakeWebView>();
  channel.attach(web);
  channel.send({{"action", "toggleExpand"}});
  // The expected script comes from PageScripts::command itself, so this checks the routing, not
  // the script's text.
  EXPECT_EQ(web->scripts, std::vector<std::string>{*PageScripts::command(
                              {{"action", "toggleExpand"}})});

  // Without a web view, commands are dropped.
  channel.attach(nullptr);
  channel.send({{"action", "toggleExpand"}});
  EXPECT_EQ(web->scripts.size(), 1u);
}
