// The microphone's per-buffer work on the tap thread: one 2048-frame buffer
// converted to 24 kHz 16-bit mono, its level and its base64 text.
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#include "voice/Pcm16.h"
#include "voice/Pcm16Converter.h"

namespace {

void convertMicBuffer(benchmark::State &state) {
  platform::AudioFormat input{static_cast<double>(state.range(0)),
                              static_cast<std::uint32_t>(state.range(1))};
  auto converter = Pcm16Converter::make(input);
  std::vector<float> samples;
  for (int i = 0; i < 2048; ++i)
    samples.insert(samples.end(), input.channels,
                   0.5f * std::sin(0.13f * static_cast<float>(i)));
  platform::AudioCapture capture{samples.data(), 2048, input};
  for (auto _ : state) {
    auto converted = converter->convert(capture);
    float level = pcm16Level(converted);
    std::string text = pcm16Base64(converted);
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(convertMicBuffer)->Args({48000, 2})->Args({44100, 1});

} // namespace
