// A voice call on the real PulseAudio engine against a private daemon with
// null sinks (no sound card needed):
//  1. capture latency: 100 ms tone bursts every half second are played into
//     the microphone; for each, the time from the burst's first sample
//     reaching the source to the frame holding it reaching the page;
//  2. CPU of a running call: the microphone streaming while the page's
//     24 kHz audio plays, as % of one core for the whole process.
// Usage: zarvo_voice_call_benchmark [latency seconds = 60] [cpu seconds = 20]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <vector>

#include "PulseServer.h"
#include "platform/WebView.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/PulseAudioEngine.h"
#include "voice/NativeVoiceAudioController.h"
#include "voice/Pcm16.h"

using platform::linux_impl::GLibMainQueue;
using platform::linux_impl::PulseAudioEngine;

namespace {

constexpr int kRate = 48000;
// 24,000 frames, half a second at 48 kHz.
constexpr int kBurstEvery = kRate / 2;   // frames
// 4,800 frames, 100 ms at 48 kHz.
constexpr int kBurstLength = kRate / 10; // frames

// Seconds on the monotonic clock.
double now() { return g_get_monotonic_time() / 1e6; }

// The 5 ms no-op timer wakes each blocking iteration at least that often, so the end time is
// checked promptly even when no other source fires.
void spin(double seconds) {
  double end = now() + seconds;
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (now() < end)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

// Prints log lines to stderr and drops debug output.
struct QuietLog : platform::Log {
  void line(const std::string &text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void debug(const std::string &) override {}
};

// Notes when each microphone frame arrives and whether it is loud.
struct TimingPage : platform::WebView {
  void evaluateJavaScript(const std::string &script) override {
    static const std::string prefix = "window.__onNativeMicFrame";
    // Only scripts that begin with the prefix count (rfind at 0 is a prefix test).
    if (script.rfind(prefix, 0) != 0)
      return;
    // The level is the number after the last ", " in the script; a frame is loud above 0.05, and
    // an onset is noted only on a quiet-to-loud change, so levels 0.01, 0.3, 0.4, 0.02 note one
    // onset, at the second frame.
    float level = std::strtof(script.c_str() + script.rfind(", ") + 2, nullptr);
    bool loud = level > 0.05f;
    if (loud && !wasLoud)
      onsets.push_back(now());
    wasLoud = loud;
    ++frames;
  }
  void load(const std::string &, double) override {}
  void paste() override {}
  std::vector<double> onsets;
  bool wasLoud = false;
  long frames = 0;
};

// Plays into the "mic" sink: silence with tone bursts, or a steady tone.
struct MicWriter {
  // Built on the default GLib context (nullptr), so iterating that context also drives this
  // PulseAudio connection.
  pa_glib_mainloop *loop = pa_glib_mainloop_new(nullptr);
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  long frame = 0;
  bool bursts = true;
  std::vector<double> onsets; // when each burst reaches the source

  // Connects and iterates until the context is ready, returning false once its state turns bad;
  // the stream is 48 kHz stereo float, matching the "mic" sink.
  bool start() {
    context = pa_context_new(pa_glib_mainloop_get_api(loop), "bench");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY)
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        return false;
      else
        g_main_context_iteration(nullptr, TRUE);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    stream = pa_stream_new(context, "bursts", &spec, nullptr);
    pa_stream_set_write_callback(
        stream,
        [](pa_stream *, std::size_t bytes, void *self) {
          static_cast<MicWriter *>(self)->write(bytes);
        },
        this);
    // A 20 ms target and 5 ms minimum request keep little audio queued ahead of the sink; -1
    // leaves the other sizes to the server.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = pa_usec_to_bytes(20000, &spec);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = pa_usec_to_bytes(5000, &spec);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return pa_stream_connect_playback(
               stream, "mic", &attributes,
               static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                              PA_STREAM_INTERPOLATE_TIMING |
                                              PA_STREAM_AUTO_TIMING_UPDATE),
               nullptr, nullptr) == 0;
  }

  void write(std::size_t bytes) {
    // Two float channels make a frame 8 bytes: 3,840 bytes are 480 frames, 10 ms.
    std::size_t frames = bytes / (2 * sizeof(float));
    // Time until a sample written now is played into the sink, i.e. is at
    // the source.
    pa_usec_t latency = 0;
    int negative = 0;
    bool timed = pa_stream_get_latency(stream, &latency, &negative) == 0;
    // base is when this write's first sample reaches the sink; a negative latency counts as 0, and
    // onsets are recorded only when the latency query succeeded.
    double base = now() + (negative ? 0.0 : latency / 1e6);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i, ++frame) {
      // frame runs on across writes, so inBurst 0 marks the start of each burst every half second.
      long inBurst = frame % kBurstEvery;
      if (bursts && inBurst == 0 && timed)
        onsets.push_back(base + double(i) / kRate);
      // A 1 kHz sine at half scale on both channels, during the first 4,800 frames of each burst
      // period, or always once bursts is false.
      float value = (!bursts || inBurst < kBurstLength)
                        ? 0.5f * std::sin(2 * M_PI * 1000 * frame / kRate)
                        : 0.0f;
      samples[2 * i] = samples[2 * i + 1] = value;
    }
    pa_stream_write(stream, samples.data(), samples.size() * sizeof(float),
                    nullptr, 0, PA_SEEK_RELATIVE);
  }
};

// Sorts a copy and takes index floor(p × n), clamped to the last: with 20 values p = 0.95 gives
// index 19 and p = 0.5 index 10.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(p * values.size()))];
}

// User plus system CPU of the whole process, every thread included.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
         usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  double latencySeconds = argc > 1 ? std::atof(argv[1]) : 60;
  double cpuWindow = argc > 2 ? std::atof(argv[2]) : 20;

  // "speaker" at 24 kHz mono takes the page's playback; "mic" at 48 kHz stereo is played into by
  // MicWriter, and its monitor becomes the default source the call captures from.
  PulseServer server(
      {"module-null-sink sink_name=speaker format=float32le rate=24000 "
       "channels=1",
       "module-null-sink sink_name=mic format=float32le rate=48000 "
       "channels=2"});
  if (!server.start() || !server.pactl("set-default-sink speaker") ||
      !server.pactl("set-default-source mic.monitor")) {
    std::fprintf(stderr, "could not start pulseaudio\n");
    return 1;
  }
  GLibMainQueue mainQueue;
  QuietLog log;
  PulseAudioEngine engine(mainQueue, log);
  auto page = std::make_shared<TimingPage>();
  NativeVoiceAudioController audio(engine, mainQueue, log);
  audio.webView = page;
  audio.start();
  // Waits at most 5 s for the engine to report running.
  for (double end = now() + 5; !audio.isRunning() && now() < end;)
    g_main_context_iteration(nullptr, TRUE);
  MicWriter writer;
  if (!audio.isRunning() || !writer.start()) {
    std::fprintf(stderr, "the call did not start\n");
    return 1;
  }

  spin(latencySeconds);
  std::vector<double> latencies;
  std::size_t next = 0;
  // Both onset lists are in time order, so one pass pairs each burst with the first page onset not
  // before it, within 0.5 s, and uses that page onset up; a burst with none is left out.
  for (double onset : writer.onsets) {
    while (next < page->onsets.size() && page->onsets[next] < onset)
      ++next;
    if (next < page->onsets.size() && page->onsets[next] - onset < 0.5)
      latencies.push_back(page->onsets[next++] - onset);
  }
  if (latencies.empty()) {
    std::fprintf(stderr, "no burst reached the page\n");
    return 1;
  }
  // The budget is 2048 / 48 ≈ 42.7 ms plus 5, about 47.7 ms.
  std::printf("capture latency over %zu bursts: median %.1f ms, 95th "
              "percentile %.1f ms (budget %.1f ms: one 2048-frame buffer at "
              "48 kHz + 5 ms)\n",
              latencies.size(), 1000 * percentile(latencies, 0.5),
              1000 * percentile(latencies, 0.95), 2048.0 / 48 + 5);

  // A running call: steady microphone input, and the page's 24 kHz audio in
  // 100 ms chunks, encoded beforehand as the page would send them.
  writer.bursts = false;
  std::vector<std::string> chunks;
  // Ten chunks of 2,400 samples, 100 ms each at 24 kHz, shaped as a product of two sines and
  // base64-encoded before the measurement.
  for (int c = 0; c < 10; ++c) {
    std::vector<std::int16_t> speech(2400);
    for (std::size_t i = 0; i < speech.size(); ++i)
      speech[i] =
          static_cast<std::int16_t>(6000 * std::sin(0.05 * (i + 2400 * c)) *
                                    std::sin(0.0021 * (i + 2400 * c)));
    chunks.push_back(pcm16Base64(speech));
  }
  struct Player {
    NativeVoiceAudioController &audio;
    std::vector<std::string> &chunks;
    std::size_t next = 0;
  } player{audio, chunks};
  // Every 100 ms the next chunk is played, wrapping round the ten.
  guint timer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto *p = static_cast<Player *>(data);
        p->audio.playBase64Pcm16(p->chunks[p->next++ % p->chunks.size()]);
        return G_SOURCE_CONTINUE;
      },
      &player);
  // One second to settle before the frame count and clocks are read.
  spin(1);
  long framesBefore = page->frames;
  double cpuBefore = cpuSeconds(), wallBefore = now();
  spin(cpuWindow);
  // Percent of one core is CPU over wall time: 1.2 s of CPU over 20 s prints 6.0 %.
  double cpu = cpuSeconds() - cpuBefore, wall = now() - wallBefore;
  g_source_remove(timer);
  std::printf("running call (capture 48 kHz stereo + playback 24 kHz): "
              "%.1f %% of one core over %.0f s, %ld frames sent\n",
              100 * cpu / wall, wall, page->frames - framesBefore);
  audio.stop();
  return 0;
}
