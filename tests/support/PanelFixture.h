#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ControllerFixture.h"
#include "input/GlobalHotKeys.h"

// A controller that has verified its server and built its panel on one
// 1512 × 982 screen; the page talks to it through the fake web view.
struct PanelHarness : ControllerHarness {
  PanelHarness() {
    platform::Screen screen;
    screen.displayNumber = 69733248;
    screen.frame = {{0, 0}, {1512, 982}};
    fake.screens.list = {screen};
    fake.screens.mouse = {700, 500};
    fake.http.responder = FakeHttp::status(200);
    // Update checks would add their own traffic and commands.
    fake.userDefaults.stored["quorin.autoUpdate"] = false;
  }

  // Runs the start-up until the ready steps have run (and built the panel
  // when there is a screen); `readyAt` is when they ran.
  void start() {
    launchAndSpawn();
    while (fake.log.debugLines.empty() && fake.clock.now() < 30)
      fake.clock.advance(0.001);
    readyAt = fake.clock.now();
  }

  double readyAt = 0;

  FakePanel &panel() { return *fake.panels.panels.at(0); }
  FakeWebView &web() { return *fake.panels.webViews.at(0); }
  FakeStatusItem &statusItem() { return *fake.statusBar.items.at(0); }

  // The number of the screen the panel hangs from or is on its way to, 0 for
  // none: the screen the platform is asked to report the pointer leaving,
  // since the panel follows the pointer off it.
  std::uint32_t panelScreen() const {
    if (!fake.eventMonitors.interest)
      return 0;
    for (const auto &screen : fake.screens.list)
      if (screen.frame == fake.eventMonitors.interest->within)
        return screen.displayNumber;
    return 0;
  }

  // Whether the application holds the hot key with `identifier` now. The
  // open panel holds Escape; the open panel the user is not typing in holds
  // the arrows as well.
  bool holdsKey(GlobalHotKeys::Identifier identifier) const {
    auto held = fake.hotKeys.activeIdentifiers();
    return std::find(held.begin(), held.end(), identifier) != held.end();
  }

  // The bots the status menu lists under its "Bots" header, each title with
  // whether it is checked.
  std::vector<std::pair<std::string, bool>> menuBots() {
    std::vector<std::pair<std::string, bool>> bots;
    const auto &menu = statusItem().menu;
    auto item = menu.begin();
    while (item != menu.end() && item->title != "Bots")
      ++item;
    if (item == menu.end())
      return bots;
    for (++item; item != menu.end() &&
                 item->kind != platform::MenuItem::Kind::separator;
         ++item)
      bots.emplace_back(item->title, item->checked.value_or(false));
    return bots;
  }

  // Delivers a message as the page's main frame on the own origin would.
  void post(const nlohmann::json &body,
            const std::string &url = "http://127.0.0.1:4789/?native=1",
            bool mainFrame = true) {
    web().delegate.didReceiveScriptMessage({body, mainFrame, url});
  }

  // Puts the pointer at a point given in the panel's own coordinates and
  // delivers a pointer event of `kind`.
  void
  pointerAt(double x, double y,
            platform::PointerEvent kind = platform::PointerEvent::mouseMoved,
            bool global = true) {
    auto f = panel().currentFrame;
    fake.screens.mouse = {f.origin.x + x, f.origin.y + f.size.height - y};
    fake.eventMonitors.deliver(kind, global);
  }

  // The scripts evaluated since the last call that start with `prefix`.
  std::vector<std::string> takeScripts(const std::string &prefix) {
    std::vector<std::string> matching, rest;
    for (auto &script : web().scripts)
      (script.rfind(prefix, 0) == 0 ? matching : rest).push_back(script);
    web().scripts = rest;
    return matching;
  }

  // The commands evaluated since the last call, without the guard text.
  std::vector<nlohmann::json> takeCommands() {
    const std::string prefix =
        "window.__razodCommand && window.__razodCommand(";
    std::vector<nlohmann::json> commands;
    for (const auto &script : takeScripts(prefix))
      commands.push_back(nlohmann::json::parse(
          script.substr(prefix.size(), script.size() - prefix.size() - 1)));
    return commands;
  }
};

class PanelTest : public ::testing::Test, protected PanelHarness {};
