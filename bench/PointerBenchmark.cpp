// The pointer handler runs for every pointer movement on the desktop: its
// cost per event away from the panel and over the pouch, reached as the
// platform reaches it, through the pointer monitor.
#include <benchmark/benchmark.h>

#include "CountingWebView.h"
#include "support/PanelFixture.h"

namespace {

void pointerEvent(benchmark::State &state, platform::Point global) {
  PanelHarness harness;
  auto web = std::make_shared<CountingWebView>();
  harness.fake.panels.makeView = [web] { return web; };
  harness.start();
  harness.fake.screens.mouse = global;
  for (auto _ : state)
    harness.fake.eventMonitors.deliver(platform::PointerEvent::mouseMoved);
  benchmark::DoNotOptimize(web->bytes);
}

// The panel hangs at (506, 482, 500, 500) on a 1512 × 982 screen.
void awayFromThePanel(benchmark::State &state) {
  pointerEvent(state, {100, 100});
}
void overThePouch(benchmark::State &state) { pointerEvent(state, {756, 962}); }
BENCHMARK(awayFromThePanel);
BENCHMARK(overThePouch);

} // namespace
