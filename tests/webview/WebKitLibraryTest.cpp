#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/WebKitViews.h"

using namespace platform::linux_impl;

namespace {

struct Lines : platform::Log {
  void line(const std::string &text) override { lines.push_back(text); }
  void debug(const std::string &) override {}
  std::vector<std::string> lines;
};

} // namespace

// The application finds its web views in the bundle's library; a bundle
// without it (or with a damaged one) gets no views and a log line, not a
// crash.
TEST(WebKitLibraryTest, TheBundlesLibraryLoadsAndAMissingOneIsOnlyALogLine) {
  Lines log;
  EXPECT_TRUE(
      loadWebKitViews(ZARVO_WEBKIT_LIBRARY, ZARVO_WEB_PROCESS_PLUGINS, log));
  EXPECT_TRUE(log.lines.empty());

  EXPECT_FALSE(loadWebKitViews("/nonexistent/quorin-webkit.so",
                               ZARVO_WEB_PROCESS_PLUGINS, log));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("/nonexistent/quorin-webkit.so"),
            std::string::npos);
}
