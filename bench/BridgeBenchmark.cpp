// The bridge's two hot paths: dispatching a "hitRect" (sent on every page
// layout change) and sending a command to the page.
#include <benchmark/benchmark.h>

#include "CountingWebView.h"
#include "support/PanelFixture.h"

namespace {

struct StartedPanel : PanelHarness {
  StartedPanel() {
    start();
    app->channel.attach(counter);
  }
  std::shared_ptr<CountingWebView> counter =
      std::make_shared<CountingWebView>();
};

void dispatchHitRect(benchmark::State &state) {
  StartedPanel harness;
  platform::ScriptMessage message{{{"type", "hitRect"},
                                   {"x", 144},
                                   {"y", 0},
                                   {"width", 212},
                                   {"height", 56},
                                   {"isOpen", false},
                                   {"isTyping", false},
                                   {"botName", "Chief"},
                                   {"callPhase", "idle"}},
                                  true,
                                  "http://127.0.0.1:4789/?native=1"};
  for (auto _ : state)
    harness.app->userContentController(message);
}
BENCHMARK(dispatchHitRect);

void sendCommand(benchmark::State &state) {
  StartedPanel harness;
  nlohmann::json command = {{"action", "setRazodGeometry"},
                            {"razodWidth", 185},
                            {"razodHeight", 32},
                            {"hasHardwareRazod", false}};
  for (auto _ : state)
    harness.app->sendCommandToWeb(command);
  benchmark::DoNotOptimize(harness.counter->bytes);
}
BENCHMARK(sendCommand);

} // namespace
