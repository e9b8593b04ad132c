#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "shell/AppDelegate.h"

// A controller on the fake platform, connected to the fake application the
// way QuorinApp::main connects it, so that quitting runs the termination
// sequence. The harness holds the one strong reference; `app.reset()` plays
// the controller going away.
struct ControllerHarness {
  // Lets the fake application call didFinishLaunching. The rest of the
  // start-up happens as virtual time passes.
  void launch() {
    std::weak_ptr<AppDelegate> weak = app;
    fake.application.run({[weak] {
                            if (auto self = weak.lock())
                              self->applicationDidFinishLaunching();
                          },
                          [weak] {
                            if (auto self = weak.lock())
                              self->applicationWillTerminate();
                          },
                          [weak](const std::string &action) {
                            if (auto self = weak.lock())
                              self->activateAction(action);
                          }});
  }

  // Launches and runs the turn on which the previous-copy wait ends, so the
  // server has been spawned at the current virtual time.
  void launchAndSpawn() {
    launch();
    fake.clock.runUntilIdle();
  }

  // The first server process handed out, if any.
  std::shared_ptr<FakeChildProcess> server() const {
    return fake.processes.children.empty() ? nullptr
                                           : fake.processes.children.front();
  }

  // Whether any server process handed out still runs.
  bool anyServerRuns() const {
    for (const auto &child : fake.processes.children)
      if (child->running)
        return true;
    return false;
  }

  FakePlatform fake;
  std::shared_ptr<AppDelegate> app = AppDelegate::create(fake.platform);
};

class ControllerTest : public ::testing::Test, protected ControllerHarness {};
