#include <gtest/gtest.h>

#include "support/ControllerFixture.h"

using TerminationTest = ControllerTest;

TEST_F(TerminationTest, AsksARunningServerToTerminate) {
  fake.http.responder = FakeHttp::status(200);
  launchAndSpawn();
  fake.clock.advance(1);
  auto pendingBefore = fake.clock.pendingTasks();

  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 1);
  // Both permanent hot keys go back to the desktop.
  EXPECT_EQ(fake.hotKeys.unregistered, (std::vector<std::uint32_t>{1, 2}));
  // Nothing waits for the server to exit.
  EXPECT_EQ(fake.clock.pendingTasks(), pendingBefore);
}

TEST_F(TerminationTest, SkipsAServerThatHasAlreadyExited) {
  launchAndSpawn();
  server()->running = false;

  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 0);
}

TEST_F(TerminationTest, CompletesWithoutAServerProcess) {
  // A failed launch leaves no process to ask.
  fake.processes.failNextSpawn = "The file “env” doesn’t exist.";
  launchAndSpawn();
  ASSERT_TRUE(fake.processes.children.empty());
  fake.application.terminate();
  EXPECT_TRUE(fake.application.terminated);
}

TEST_F(TerminationTest, CompletesBeforeTheNotchEverStarted) {
  launch();
  fake.application.terminate();
  EXPECT_TRUE(fake.application.terminated);

  // Termination directly after creation, with nothing registered or running.
  auto fresh = AppDelegate::create(fake.platform);
  fresh->applicationWillTerminate();
  EXPECT_TRUE(fake.processes.launches.empty());
}
