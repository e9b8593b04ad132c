// The voice controller on the real PulseAudio engine, against a private
// daemon with null sinks: what is played into "mic48"/"mic44" is the
// microphone, and what the application plays is recorded from
// "speaker.monitor".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>

#include "MainLoop.h"
#include "PulseServer.h"
#include "bridge/PageScripts.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/PulseAudioEngine.h"
#include "support/FakePlatform.h"
#include "support/MicFrames.h"
#include "voice/NativeVoiceAudioController.h"
#include "voice/Pcm16.h"

using platform::linux_impl::GLibMainQueue;
using platform::linux_impl::PulseAudioEngine;

namespace {

const std::vector<std::string> kDevices{
    "module-null-sink sink_name=speaker format=float32le rate=24000 channels=1",
    "module-null-sink sink_name=mic48 format=float32le rate=48000 channels=2",
    "module-null-sink sink_name=mic44 format=float32le rate=44100 channels=1",
};

// Writes `seconds` of a sine as raw float frames for pacat.
std::string writeTone(const std::string &path, double frequency,
                      double amplitude, platform::AudioFormat format,
                      double seconds) {
  std::ofstream out(path, std::ios::binary);
  auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
  for (std::size_t i = 0; i < frames; ++i) {
    auto value = static_cast<float>(
        amplitude *
        std::sin(2 * std::numbers::pi * frequency * i / format.sampleRate));
    for (std::uint32_t c = 0; c < format.channels; ++c)
      out.write(reinterpret_cast<const char *>(&value), sizeof value);
  }
  return path;
}

// Plays a tone into a null sink, i.e. into the microphone on its monitor.
std::unique_ptr<BackgroundCommand> playTone(const std::string &directory,
                                            const std::string &sink,
                                            platform::AudioFormat format,
                                            double seconds = 30) {
  auto file = writeTone(directory + "/tone-" + sink + ".raw", 1000, 0.5, format,
                        seconds);
  return std::make_unique<BackgroundCommand>(
      "pacat --playback --raw -d " + sink +
      " --format=float32le --rate=" + std::to_string(int(format.sampleRate)) +
      " --channels=" + std::to_string(format.channels) + " " + file);
}

// Samples no run of which repeats: a chunk can be found in a recording.
std::vector<std::int16_t> distinctSamples(std::size_t count, int seed) {
  std::vector<std::int16_t> samples(count);
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (auto &sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::int16_t>(int(state >> 20) % 16000 - 8000);
    if (sample == 0)
      sample = 1;
  }
  return samples;
}

std::string base64Of(const std::vector<std::int16_t> &samples) {
  return pcm16Base64(samples);
}

// PulseAudio ramps a stream in when it starts or resumes playing; the
// samples after that are passed through unchanged.
constexpr std::size_t kRampIn = 512;

// The speaker's float samples, as recorded from its monitor, without the
// silence around and between what the application played (a busy machine
// may let the stream run dry between two writes; the chunks themselves hold
// no zero sample).
std::vector<float> readRecording(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  std::erase(samples, 0.0f);
  return samples;
}

// Where `samples` from `from` on are in `recording`, if they are there in
// full: the float sink keeps each sample as sample / 32768 exactly.
std::optional<std::size_t> find(const std::vector<float> &recording,
                                const std::vector<std::int16_t> &samples,
                                std::size_t from = kRampIn,
                                std::size_t count = SIZE_MAX) {
  std::vector<float> played;
  for (std::size_t i = from; i < samples.size() && i - from < count; ++i)
    played.push_back(samples[i] / 32768.0f);
  auto at = std::search(recording.begin(), recording.end(), played.begin(),
                        played.end());
  if (at == recording.end())
    return std::nullopt;
  return static_cast<std::size_t>(at - recording.begin());
}

class PulseAudioEngineTest : public ::testing::Test {
protected:
  explicit PulseAudioEngineTest(std::vector<std::string> modules = kDevices)
      : server(std::move(modules)) {}

  void SetUp() override { audio.webView = page; }

  bool startServer() {
    return server.start() && server.pactl("set-default-sink speaker");
  }
  // Records what the application plays. Silence keeps the speaker running
  // in real time (an idle null sink feeds its monitor in fits and starts);
  // a short latency keeps it from rendering far ahead.
  struct Recorder {
    std::unique_ptr<BackgroundCommand> silence, parec;
    void stop() { parec->stop(); }
  };
  Recorder recordSpeaker(const std::string &path) {
    Recorder recorder;
    recorder.silence = std::make_unique<BackgroundCommand>(
        "pacat --playback --raw --latency-msec=20 -d speaker "
        "--format=float32le "
        "--rate=24000 --channels=1 /dev/zero");
    recorder.parec = std::make_unique<BackgroundCommand>(
        "parec --raw -d speaker.monitor --format=float32le --rate=24000 "
        "--channels=1 --latency-msec=20 > " +
        path);
    spinMainLoopUntil(
        [&] {
          std::error_code error;
          auto size = std::filesystem::file_size(path, error);
          return !error && size > 4800;
        },
        10);
    return recorder;
  }
  bool startCall() {
    audio.start();
    return spinMainLoopUntil([&] { return audio.isRunning(); });
  }
  std::vector<MicFrame> frames(std::size_t from = 0) const {
    std::vector<MicFrame> found;
    for (std::size_t i = from; i < page->scripts.size(); ++i)
      if (auto frame = parseMicFrame(page->scripts[i]))
        found.push_back(*frame);
    return found;
  }
  // Frames from `from` on that carry the tone.
  std::size_t toneFrames(std::size_t from = 0) const {
    auto found = frames(from);
    return std::count_if(found.begin(), found.end(), [](const MicFrame &f) {
      return pcm16Level(f.samples) > 0.3f;
    });
  }
  // Page scripts other than microphone frames.
  std::vector<std::string> otherScripts() const {
    std::vector<std::string> found;
    for (const auto &script : page->scripts)
      if (!parseMicFrame(script))
        found.push_back(script);
    return found;
  }
  void pause(double seconds) {
    spinMainLoopUntil([] { return false; }, seconds);
  }

  PulseServer server;
  GLibMainQueue mainQueue;
  FakeLog log;
  PulseAudioEngine engine{mainQueue, log};
  std::shared_ptr<FakeWebView> page = std::make_shared<FakeWebView>();
  NativeVoiceAudioController audio{engine, mainQueue, log};
};

} // namespace

// A 1 kHz tone at half scale (RMS 0.3536) arrives as 24 kHz frames of one
// tap buffer each. Null sinks pass float samples unchanged, so the only
// changes are the resampler's (far below 0.1 %) and 16-bit rounding: the
// level is held to 1 % and the pitch to 3 Hz, which a wrong rate (a 48 kHz
// stream taken as 44.1 kHz is 9 % off) or lost samples would break.
TEST_F(PulseAudioEngineTest,
       AToneArrivesAs24kHzPcm16FramesWithItsPitchAndLevel) {
  ASSERT_TRUE(startServer());
  struct Case {
    const char *sink;
    platform::AudioFormat format;
  } cases[] = {{"mic48", {48000, 2}}, {"mic44", {44100, 1}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sink);
    ASSERT_TRUE(
        server.pactl(std::string("set-default-source ") + c.sink + ".monitor"));
    ASSERT_TRUE(startCall());
    EXPECT_EQ(engine.inputFormat().sampleRate, c.format.sampleRate);
    EXPECT_EQ(engine.inputFormat().channels, c.format.channels);
    std::size_t from = page->scripts.size();
    auto tone = playTone(server.directory(), c.sink, c.format);
    ASSERT_TRUE(spinMainLoopUntil([&] { return toneFrames(from) >= 12; }, 20));

    const double expectedLength = 2048 * 24000 / c.format.sampleRate;
    int checked = 0;
    auto found = frames(from);
    // The first frame of a start is shorter by the resampler's delay.
    for (const auto &frame : std::vector(found.begin() + 1, found.end())) {
      float level = pcm16Level(frame.samples);
      if (level < 0.3f)
        continue; // the tone's first or last buffer
      ++checked;
      EXPECT_NEAR(double(frame.samples.size()), expectedLength, 2);
      EXPECT_NEAR(level, 0.5 / std::numbers::sqrt2, 0.0035);
      EXPECT_NEAR(zeroCrossingFrequency(frame.samples, 24000), 1000, 3);
      EXPECT_EQ(frame.level, PageScripts::numberLiteral(level));
    }
    EXPECT_GE(checked, 11);
    audio.stop();
    // The server learns of the stop from the main loop; a stream still there
    // would follow the next default source and make it switch rates.
    pause(0.3);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(PulseAudioEngineTest, MutedSendsNoFramesWhileTheEngineRuns) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  ASSERT_TRUE(startCall());
  auto tone = playTone(server.directory(), "mic48", {48000, 2});
  ASSERT_TRUE(spinMainLoopUntil([&] { return toneFrames() >= 3; }, 10));

  audio.setMuted(true);
  pause(0.2); // frames already on their way
  std::size_t muted = page->scripts.size();
  pause(0.6);
  EXPECT_EQ(page->scripts.size(), muted);
  EXPECT_TRUE(audio.isRunning());

  audio.setMuted(false);
  EXPECT_TRUE(spinMainLoopUntil([&] { return toneFrames(muted) >= 3; }, 10));
}

TEST_F(PulseAudioEngineTest, FramesCarryLevelZeroWhilePlaybackIsPending) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  ASSERT_TRUE(startCall());
  auto tone = playTone(server.directory(), "mic48", {48000, 2});
  ASSERT_TRUE(spinMainLoopUntil([&] { return toneFrames() >= 2; }, 10));

  std::size_t played = page->scripts.size();
  audio.playBase64Pcm16(base64Of(distinctSamples(24000, 1))); // one second
  auto ended = [&] {
    auto &s = page->scripts;
    return std::find(s.begin() + played, s.end(), PageScripts::speechEnded());
  };
  ASSERT_TRUE(
      spinMainLoopUntil([&] { return ended() != page->scripts.end(); }, 10));
  std::size_t end = ended() - page->scripts.begin();
  int silentFrames = 0;
  for (std::size_t i = played; i < end; ++i)
    if (auto frame = parseMicFrame(page->scripts[i])) {
      EXPECT_EQ(frame->level, "0");
      ++silentFrames;
    }
  EXPECT_GE(silentFrames, 15) << "a second of frames during playback";
  // With nothing pending the levels are back.
  EXPECT_TRUE(spinMainLoopUntil([&] { return toneFrames(end) >= 2; }, 10));
}

// What the engine plays is exactly what the page sent, chunk after chunk;
// each chunk's energy is reported when it is accepted and speech ends once,
// after the last chunk has been heard.
TEST_F(PulseAudioEngineTest, PlaysChunksExactlyAndEndsSpeechOnceAfterTheLast) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  std::string recording = server.directory() + "/speaker.raw";
  auto recorder = recordSpeaker(recording);
  ASSERT_TRUE(startCall());

  std::vector<std::vector<std::int16_t>> chunks;
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    chunks.push_back(distinctSamples(6000, i)); // a quarter second each
    expected.push_back(PageScripts::speakerEnergy(pcm16Level(chunks.back())));
  }
  expected.push_back(PageScripts::speechEnded());

  double begun = mainQueue.now();
  for (const auto &chunk : chunks)
    audio.playBase64Pcm16(base64Of(chunk));
  EXPECT_EQ(audio.pendingBuffers(), 3);
  ASSERT_TRUE(spinMainLoopUntil(
      [&] { return otherScripts().size() == expected.size(); }, 10));
  double took = mainQueue.now() - begun;
  EXPECT_EQ(otherScripts(), expected);
  EXPECT_EQ(audio.pendingBuffers(), 0);
  // Not before the three quarters of a second have been played (less the
  // sink's own small buffer), nor long after.
  EXPECT_GE(took, 0.6);
  EXPECT_LE(took, 3.0);

  pause(0.5);
  EXPECT_EQ(otherScripts().size(), expected.size()) << "no second ending";
  recorder.stop();
  auto heard = readRecording(recording);
  std::vector<std::int16_t> all;
  for (const auto &chunk : chunks)
    all.insert(all.end(), chunk.begin(), chunk.end());
  EXPECT_TRUE(find(heard, all)) << heard.size() << " samples recorded";
}

TEST_F(PulseAudioEngineTest,
       StopPlaybackDropsQueuedChunksAndLaterChunksStillPlay) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  std::string recording = server.directory() + "/speaker.raw";
  auto recorder = recordSpeaker(recording);
  ASSERT_TRUE(startCall());

  std::vector<std::vector<std::int16_t>> queued;
  for (int i = 0; i < 4; ++i) {
    queued.push_back(distinctSamples(12000, 10 + i)); // half a second each
    audio.playBase64Pcm16(base64Of(queued.back()));
  }
  std::size_t before = otherScripts().size();
  audio.stopPlayback();
  EXPECT_EQ(otherScripts().back(), "window.__onNativeSpeakerEnergy && "
                                   "window.__onNativeSpeakerEnergy(0)");
  EXPECT_EQ(audio.pendingBuffers(), 0);
  // Every dropped chunk's completion finds nothing pending.
  ASSERT_TRUE(spinMainLoopUntil(
      [&] {
        auto s = otherScripts();
        return std::count(s.begin() + before, s.end(),
                          PageScripts::speechEnded()) == 4;
      },
      5));

  // The player keeps going: a later chunk plays in full and ends speech.
  auto after = distinctSamples(4800, 99);
  std::size_t scriptsBefore = otherScripts().size();
  double begun = mainQueue.now();
  audio.playBase64Pcm16(base64Of(after));
  ASSERT_TRUE(spinMainLoopUntil(
      [&] {
        auto s = otherScripts();
        return std::count(s.begin() + scriptsBefore, s.end(),
                          PageScripts::speechEnded()) == 1;
      },
      5));
  EXPECT_GE(mainQueue.now() - begun, 0.1);
  pause(0.3);
  recorder.stop();

  auto heard = readRecording(recording);
  EXPECT_TRUE(find(heard, after)) << "the chunk after the stop";
  for (int i = 2; i < 4; ++i) {
    EXPECT_FALSE(find(heard, queued[i], kRampIn, 64))
        << "dropped chunk " << i << " was heard";
  }
}

TEST_F(PulseAudioEngineTest,
       WithoutAServerTheCallStaysIdleUntilTheServerIsThere) {
  audio.start();
  pause(0.5);
  EXPECT_FALSE(audio.isRunning());
  EXPECT_TRUE(log.lines.empty());
  audio.playBase64Pcm16(base64Of(distinctSamples(100, 1)));
  EXPECT_TRUE(page->scripts.empty());

  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  ASSERT_TRUE(startCall());
  auto tone = playTone(server.directory(), "mic48", {48000, 2});
  EXPECT_TRUE(spinMainLoopUntil([&] { return toneFrames() >= 2; }, 10));
}

TEST_F(PulseAudioEngineTest,
       AServerThatGoesAwayMidCallLeavesItIdleAndItStartsAgain) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  ASSERT_TRUE(startCall());
  // Running for real: frames (of silence) arrive.
  ASSERT_TRUE(spinMainLoopUntil([&] { return frames().size() >= 2; }, 10));
  audio.playBase64Pcm16(base64Of(distinctSamples(48000, 3)));

  server.kill();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !audio.isRunning(); }, 5));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("[ZarvoRazod] audio engine stopped: ", 0), 0u)
      << log.lines[0];
  EXPECT_EQ(audio.pendingBuffers(), 0);

  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic48.monitor"));
  ASSERT_TRUE(startCall());
  std::size_t from = page->scripts.size();
  auto tone = playTone(server.directory(), "mic48", {48000, 2});
  EXPECT_TRUE(spinMainLoopUntil([&] { return toneFrames(from) >= 2; }, 10));
  EXPECT_EQ(log.lines.size(), 1u);
}

class PulseAudioEngineWithoutSinkTest : public PulseAudioEngineTest {
protected:
  PulseAudioEngineWithoutSinkTest()
      : PulseAudioEngineTest(
            {"module-null-source source_name=mic rate=48000"}) {}
};

TEST_F(PulseAudioEngineWithoutSinkTest,
       AStreamTheServerRefusesIsAStartFailure) {
  ASSERT_TRUE(server.start());
  audio.start();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !log.lines.empty(); }, 5));
  EXPECT_EQ(log.lines[0].rfind("[ZarvoRazod] AVAudioEngine start failed: ", 0),
            0u)
      << log.lines[0];
  pause(0.2);
  EXPECT_FALSE(audio.isRunning());
  EXPECT_EQ(log.lines.size(), 1u);
}

class PulseAudioEngineWithMicrophoneTest : public PulseAudioEngineTest {
protected:
  PulseAudioEngineWithMicrophoneTest()
      : PulseAudioEngineTest(
            {"module-null-sink sink_name=speaker format=float32le "
             "rate=24000 channels=1",
             "module-null-source source_name=mic rate=48000 "
             "channels=2"}) {}
};

// Unplugged, the microphone's streams would move to what is left: here the
// speaker's monitor. The call ends instead of sending the desktop's sound.
TEST_F(PulseAudioEngineWithMicrophoneTest, AMicrophoneThatGoesAwayEndsTheCall) {
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(server.pactl("set-default-source mic"));
  ASSERT_TRUE(startCall());
  ASSERT_TRUE(spinMainLoopUntil([&] { return frames().size() >= 2; }, 10));

  ASSERT_TRUE(server.pactl("unload-module module-null-source"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return !audio.isRunning(); }, 5));
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"[ZarvoRazod] audio engine stopped: the "
                                     "microphone went away"});

  // Another microphone: a new call starts.
  ASSERT_TRUE(server.pactl("load-module module-null-source source_name=usb "
                           "rate=44100 channels=1 >/dev/null"));
  ASSERT_TRUE(server.pactl("set-default-source usb"));
  std::size_t from = page->scripts.size();
  ASSERT_TRUE(startCall());
  EXPECT_EQ(engine.inputFormat().sampleRate, 44100);
  EXPECT_TRUE(spinMainLoopUntil([&] { return frames(from).size() >= 2; }, 10));
}
