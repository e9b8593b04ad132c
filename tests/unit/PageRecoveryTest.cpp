#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PanelFixture.h"

using platform::WebProcessEnd;

// The page's web process ends; the page is loaded again, later each time it
// ends again soon after a reload.

namespace {

class PageRecoveryTest : public ::testing::Test, protected PanelHarness {
protected:
  void SetUp() override {
    start();
    ASSERT_EQ(web().loads.size(), 1u);
    // Past the first load's geometry reports.
    fake.clock.advance(3.1);
    takeScripts("");
  }

  void end(WebProcessEnd reason = WebProcessEnd::crashed) {
    web().delegate.webProcessTerminated(reason);
  }

  // Virtual time from the end until the next load, or -1 within 120 s.
  double timeToReload() {
    std::size_t before = web().loads.size();
    double endedAt = fake.clock.now();
    while (web().loads.size() == before && fake.clock.now() - endedAt < 120)
      fake.clock.advance(0.001);
    return web().loads.size() == before ? -1 : fake.clock.now() - endedAt;
  }
};

} // namespace

TEST_F(PageRecoveryTest, ReloadsThePageWithItsTokenAndLogsWhy) {
  end(WebProcessEnd::exceededMemoryLimit);
  EXPECT_NEAR(timeToReload(), PageRecovery::firstDelay, 0.002);
  ASSERT_EQ(web().loads.size(), 2u);
  EXPECT_EQ(web().loads[1], web().loads[0]);
  // The token script is part of the view's configuration, so the new
  // document gets it as the first did.
  EXPECT_TRUE(web().configuration.userScript);
  EXPECT_EQ(fake.log.lines,
            std::vector<std::string>{
                "[ZarvoRazod] The page's web process exceeded its memory "
                "limit; reloading the page in 0.5 s"});

  // The reloaded page gets the screen geometry again.
  fake.clock.advance(3.1);
  int geometry = 0;
  for (const auto &script : takeScripts(""))
    geometry += script.find("setRazodGeometry") != std::string::npos;
  EXPECT_EQ(geometry, 3);
}

TEST_F(PageRecoveryTest, APageThatKeepsCrashingIsReloadedEverLessOften) {
  std::vector<double> delays;
  for (int i = 0; i < 10; ++i) {
    end();
    delays.push_back(timeToReload());
  }
  std::vector<double> expected = {0.5, 1, 2, 4, 8, 16, 32, 60, 60, 60};
  ASSERT_EQ(delays.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(delays[i], expected[i], 0.002) << "reload " << i + 1;
}

TEST_F(PageRecoveryTest, APageThatRanAWhileStartsAfresh) {
  for (int i = 0; i < 4; ++i) {
    end();
    timeToReload();
  }
  fake.clock.advance(PageRecovery::settledAfter);
  end();
  EXPECT_NEAR(timeToReload(), PageRecovery::firstDelay, 0.002);
}

TEST_F(PageRecoveryTest, EndsBeforeTheReloadMakeOneReload) {
  end();
  end(WebProcessEnd::terminatedByApplication);
  fake.clock.advance(5);
  EXPECT_EQ(web().loads.size(), 2u);
  ASSERT_EQ(fake.log.lines.size(), 2u);
  EXPECT_EQ(fake.log.lines[1], "[ZarvoRazod] The page's web process was "
                               "ended; a reload is already due");
}

TEST_F(PageRecoveryTest, NothingIsLoadedOnceTheControllerIsGone) {
  auto view = fake.panels.webViews.at(0);
  end();
  app.reset();
  fake.clock.advance(5);
  EXPECT_EQ(view->loads.size(), 1u);
}
