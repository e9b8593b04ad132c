// The bridge's two hot paths: dispatching a "hitRect" (sent on every page
// layout change) and sending a command to the page.
#include <benchmark/benchmark.h>

#include "CountingWebView.h"
#include "bridge/PageChannel.h"
#include "support/PanelFixture.h"

namespace {

void dispatchHitRect(benchmark::State &state) {
  PanelHarness harness;
  harness.start();
  // The page's messages arrive through the web view's delegate.
  auto &receive = harness.web().delegate.didReceiveScriptMessage;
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
    receive(message);
}
BENCHMARK(dispatchHitRect);

void sendCommand(benchmark::State &state) {
  // The channel the controller sends every command through.
  PageChannel channel;
  auto counter = std::make_shared<CountingWebView>();
  channel.attach(counter);
  nlohmann::json command = {{"action", "setRazodGeometry"},
                            {"razodWidth", 185},
                            {"razodHeight", 32},
                            {"hasHardwareRazod", false}};
  for (auto _ : state)
    channel.send(command);
  benchmark::DoNotOptimize(counter->bytes);
}
BENCHMARK(sendCommand);

} // namespace
