/*
 * Exercises NativeVoiceAudioController on a fake platform whose main queue and clock run only when
 * the tests drain them. Each test starts an engine through VoiceRig::startRunning, feeds
 * microphone buffers through the fake session's tap and base64 PCM16 chunks through
 * playBase64Pcm16, then reads the scripts the fake web view received. These cover mic frames and
 * their levels, speaker energy, speech-ended notices and the count of pending buffers. Most cases
 * check ordering: work queued before a stop, restart or destruction must not reach the page once
 * it runs.
 */
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

#include "bridge/PageScripts.h"
#include "support/FakePlatform.h"
#include "support/MicFrames.h"
#include "voice/NativeVoiceAudioController.h"
#include "voice/Pcm16.h"
#include "voice/Pcm16Converter.h"

namespace {

// 2048 frames of a 440 Hz tone at the input's format.
std::vector<float> toneBuffer(platform::AudioFormat format,
                              double amplitude = 0.5) {
  // Samples are interleaved: each frame repeats the same tone value once per channel, so {48000,
  // 2} yields 4096 floats for 2048 frames.
  std::vector<float> samples;
  for (int i = 0; i < 2048; ++i)
    samples.insert(
        samples.end(), format.channels,
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440 * i /
                                                format.sampleRate)));
  return samples;
}

// A controller on the fake platform, talking to a fake page.
struct VoiceRig {
  // Members are already built by this point. The controller needs the web view before any script
  // can reach the page.
  VoiceRig() { audio->webView = web; }

  // Starts with the microphone granted and the engine running.
  std::shared_ptr<FakeAudioSession> startRunning() {
    audio->start();
    // Draining the queue lets the access answer and the engine setup run, both of which are posted
    // to the main queue.
    p.clock.runUntilIdle();
    // The fake's most recent session, which tests use to capture input and to complete or fail
    // playback.
    return p.audio.last();
  }
  void play(const std::string &base64) { audio->playBase64Pcm16(base64); }
  std::vector<MicFrame> frames() const {
    std::vector<MicFrame> found;
    // Keeps only scripts that parse as mic frames, skipping energy and speech-ended scripts.
    for (const auto &script : web->scripts)
      if (auto frame = parseMicFrame(script))
        found.push_back(*frame);
    return found;
  }
  int count(const std::string &script) const {
    return static_cast<int>(
        std::count(web->scripts.begin(), web->scripts.end(), script));
  }

  // Declared before audio on purpose: members are built in declaration order, and the controller's
  // constructor takes references into p. The controller is also destroyed first.
  FakePlatform p;
  std::shared_ptr<FakeWebView> web = std::make_shared<FakeWebView>();
  std::unique_ptr<NativeVoiceAudioController> audio =
      std::make_unique<NativeVoiceAudioController>(p.audio, p.mainQueue, p.log);
};

// Lets test bodies use the rig's members directly. EdgeCases ignores this rig and builds a fresh
// one for each row.
class NativeVoiceAudioControllerTest : public ::testing::Test,
                                       public VoiceRig {};

} // namespace

// Each row runs on a fresh controller.
TEST_F(NativeVoiceAudioControllerTest, EdgeCases) {
  struct Row {
    const char *name;
    std::function<void(VoiceRig &)> run;
  };
  const Row rows[] = {
      {"a 2-byte chunk plays one sample and reports its magnitude",
       [](VoiceRig &t) {
         auto session = t.startRunning();
         // A two-byte chunk holds one sample; -16384 / 32768 gives the -0.5 played and a reported
         // energy of 0.5.
         t.play("AMA="); // -16384
         t.p.clock.runUntilIdle();
         ASSERT_EQ(session->chunks.size(), 1u);
         EXPECT_EQ(session->chunks[0], std::vector<float>{-0.5f});
         EXPECT_EQ(t.count(PageScripts::speakerEnergy(0.5f)), 1);
         EXPECT_EQ(t.web->scripts.back(),
                   "window.__onNativeSpeakerEnergy && "
                   "window.__onNativeSpeakerEnergy(0.5)");
       }},
      {"a 3-byte chunk plays one sample, the last byte ignored",
       [](VoiceRig &t) {
         auto session = t.startRunning();
         t.play("AEAB");
         // Checked without draining the queue: the chunk reaches the session synchronously, and it
         // stays pending until its completion.
         ASSERT_EQ(session->chunks.size(), 1u);
         EXPECT_EQ(session->chunks[0], std::vector<float>{0.5f});
         EXPECT_EQ(t.audio->pendingBuffers(), 1);
       }},
      {"samples all at -32768 report energy 1",
       [](VoiceRig &t) {
         t.startRunning();
         // Every sample is at the negative limit, so each divides to -1 and the energy is 1.
         t.play("AIAAgACA");
         t.p.clock.runUntilIdle();
         EXPECT_EQ(t.web->scripts.back(), "window.__onNativeSpeakerEnergy && "
                                          "window.__onNativeSpeakerEnergy(1)");
       }},
      {"2048 frames at 48 kHz fit an output of 1056 frames",
       [](VoiceRig &t) {
         // The output is 24 kHz mono. 2048 input frames at 48 kHz halve to about 1024, so the
         // frame must land between 900 and this capacity.
         EXPECT_EQ(Pcm16Converter::outputCapacity(48000, 2048), 1056u);
         auto session = t.startRunning();
         session->capture(toneBuffer({48000, 2}));
         t.p.clock.runUntilIdle();
         auto frames = t.frames();
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_GT(frames[0].samples.size(), 900u);
         EXPECT_LE(frames[0].samples.size(), 1056u);
       }},
      {"a second start tears the first engine down: one tap",
       [](VoiceRig &t) {
         auto first = t.startRunning();
         // Second start on the same controller; the first session must be stopped rather than left
         // tapping.
         auto second = t.startRunning();
         EXPECT_NE(first, second);
         EXPECT_TRUE(first->stopped);
         EXPECT_EQ(t.p.audio.runningSessions(), 1);
         EXPECT_TRUE(t.audio->isRunning());
       }},
      {"a stop before the permission answer does not cancel the start",
       [](VoiceRig &t) {
         // Leaves the access answer pending, so start waits for it.
         t.p.audio.access.reset();
         t.audio->start();
         t.audio->stop();
         t.p.clock.runUntilIdle();
         EXPECT_EQ(t.p.audio.startAttempts, 0);
         // Answering after the stop still starts the engine, because stop does not cancel a start
         // that is waiting for access.
         t.p.audio.answerAccess(true);
         t.p.clock.runUntilIdle();
         EXPECT_TRUE(t.audio->isRunning());
         EXPECT_EQ(t.p.audio.runningSessions(), 1);
       }},
      {"stop while idle is harmless",
       [](VoiceRig &t) {
         t.audio->stop();
         t.audio->stopPlayback();
         EXPECT_FALSE(t.audio->isRunning());
         EXPECT_TRUE(t.web->scripts.empty());
       }},
      {"a chunk before any start is ignored",
       [](VoiceRig &t) {
         t.play("AEA=");
         t.p.clock.runUntilIdle();
         EXPECT_EQ(t.audio->pendingBuffers(), 0);
         EXPECT_TRUE(t.web->scripts.empty());
       }},
      {"refused access: no engine, no message, no log",
       [](VoiceRig &t) {
         t.p.audio.access = false;
         t.audio->start();
         t.p.clock.runUntilIdle();
         t.play("AEA=");
         t.p.clock.runUntilIdle();
         EXPECT_EQ(t.p.audio.startAttempts, 0);
         EXPECT_FALSE(t.audio->isRunning());
         EXPECT_TRUE(t.web->scripts.empty());
         EXPECT_TRUE(t.p.log.lines.empty());
       }},
      {"an input without a usable format stays idle without a log",
       [](VoiceRig &t) {
         // A zero sample rate or zero channels each stop the start before the engine is tried.
         for (platform::AudioFormat input :
              {platform::AudioFormat{0, 2}, platform::AudioFormat{48000, 0}}) {
           t.p.audio.input = input;
           t.startRunning();
         }
         EXPECT_EQ(t.p.audio.startAttempts, 0);
         EXPECT_FALSE(t.audio->isRunning());
         EXPECT_TRUE(t.p.log.lines.empty());
       }},
      {"undecodable and too short chunks change nothing",
       [](VoiceRig &t) {
         auto session = t.startRunning();
         // Empty, malformed or too-short inputs. Draining afterwards shows that no task was queued
         // for them either.
         for (const char *bad : {"", "AA==", "A A=", "AEA=\n", "****"})
           t.play(bad);
         t.p.clock.runUntilIdle();
         EXPECT_TRUE(session->chunks.empty());
         EXPECT_EQ(t.audio->pendingBuffers(), 0);
         EXPECT_TRUE(t.web->scripts.empty());
       }},
  };
  for (const auto &row : rows) {
    // Labels any failure with the row's name; every row gets its own controller and platform.
    SCOPED_TRACE(row.name);
    VoiceRig fresh;
    row.run(fresh);
  }
}

TEST_F(NativeVoiceAudioControllerTest,
       StartsTheEngineWithTheInputFormatOnceAccessIsGranted) {
  // No answer yet, so the controller must ask once and wait.
  p.audio.access.reset();
  p.audio.input = {44100, 1};
  audio->start();
  p.clock.runUntilIdle();
  EXPECT_EQ(p.audio.accessRequests, 1);
  EXPECT_EQ(p.audio.startAttempts, 0);

  p.audio.answerAccess(true);
  // The grant callback only posts the setup, so nothing starts until the queue runs.
  EXPECT_EQ(p.audio.startAttempts, 0) << "set up on the main queue";
  p.clock.runUntilIdle();
  auto session = p.audio.last();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->setup.input.sampleRate, 44100);
  EXPECT_EQ(session->setup.input.channels, 1u);
  // Input keeps the device's format. The tap takes 2048-frame buffers, and playback is 24 kHz
  // mono.
  EXPECT_EQ(session->setup.tapFrames, 2048u);
  EXPECT_EQ(session->setup.output.sampleRate, 24000);
  EXPECT_EQ(session->setup.output.channels, 1u);
  EXPECT_TRUE(session->playing);
  EXPECT_TRUE(audio->isRunning());
}

TEST_F(NativeVoiceAudioControllerTest,
       EachCapturedBufferReachesThePageAsOneFrameWithItsLevel) {
  auto session = startRunning();
  for (int i = 0; i < 3; ++i)
    session->capture(toneBuffer({48000, 2}));
  // Captures are handed to the main queue before reaching the page.
  EXPECT_TRUE(web->scripts.empty()) << "frames go through the main queue";
  p.clock.runUntilIdle();

  auto found = frames();
  ASSERT_EQ(found.size(), 3u);
  for (const auto &frame : found) {
    // The level is recomputed from the decoded samples and must match the literal the script
    // carried.
    float level = pcm16Level(frame.samples);
    EXPECT_EQ(frame.level, PageScripts::numberLiteral(level));
    EXPECT_GT(level, 0.2f);
  }
  // The exact script shape.
  EXPECT_EQ(web->scripts[0],
            PageScripts::micFrame(pcm16Base64(found[0].samples),
                                  pcm16Level(found[0].samples)));
}

TEST_F(NativeVoiceAudioControllerTest,
       MutingDropsFramesButKeepsTheEngineAndPlayback) {
  auto session = startRunning();
  // Muting drops capture only; playback and its energy report still go through.
  audio->setMuted(true);
  session->capture(toneBuffer({48000, 2}));
  play("AEA=");
  p.clock.runUntilIdle();
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(audio->isRunning());
  EXPECT_EQ(session->chunks.size(), 1u);
  EXPECT_EQ(count(PageScripts::speakerEnergy(0.5f)), 1);

  // Muting survives a restart; unmuting resumes with the next buffer.
  session = startRunning();
  EXPECT_TRUE(audio->isMuted());
  session->capture(toneBuffer({48000, 2}));
  p.clock.runUntilIdle();
  EXPECT_TRUE(frames().empty());
  audio->setMuted(false);
  session->capture(toneBuffer({48000, 2}));
  p.clock.runUntilIdle();
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(NativeVoiceAudioControllerTest,
       FramesCarryLevelZeroWhilePlaybackIsPending) {
  auto session = startRunning();
  play("AEA=");
  session->capture(toneBuffer({48000, 2}));
  p.clock.runUntilIdle();
  ASSERT_EQ(frames().size(), 1u);
  // While a played chunk is still pending, mic frames report level 0.
  EXPECT_EQ(frames()[0].level, "0");

  // Completing the only chunk clears the pending count, so the next frame carries the tone's real
  // level.
  session->finishNext();
  session->capture(toneBuffer({48000, 2}));
  p.clock.runUntilIdle();
  ASSERT_EQ(frames().size(), 2u);
  EXPECT_NE(frames()[1].level, "0");
}

TEST_F(NativeVoiceAudioControllerTest, NoFrameAfterStopOrFromAReplacedEngine) {
  auto session = startRunning();
  // Queued for the main thread but not yet run when stop is called.
  session->capture(toneBuffer({48000, 2})); // on its way to the main thread
  audio->stop();
  p.clock.runUntilIdle();
  EXPECT_TRUE(frames().empty());
  EXPECT_FALSE(audio->isRunning());

  // A tap call of the first engine racing with a restart.
  session = startRunning();
  // Keeps the first engine's tap so it can be called after a second start has replaced that
  // engine.
  auto tap = session->setup.tap;
  auto buffer = toneBuffer({48000, 2});
  startRunning();
  tap({buffer.data(), 2048, {48000, 2}});
  p.clock.runUntilIdle();
  EXPECT_TRUE(frames().empty());
}

TEST_F(NativeVoiceAudioControllerTest,
       ThreeChunksRaisePendingToThreeAndEndSpeechOnce) {
  auto session = startRunning();
  play("AEA=");
  play("AMA=");
  play("AEA=");
  EXPECT_EQ(audio->pendingBuffers(), 3);
  // Completions come from the player's thread, before the energy tasks run.
  session->finishNext();
  session->finishNext();
  p.clock.runUntilIdle();
  EXPECT_EQ(audio->pendingBuffers(), 1);
  EXPECT_EQ(count(PageScripts::speechEnded()), 0);
  session->finishNext();
  p.clock.runUntilIdle();
  EXPECT_EQ(audio->pendingBuffers(), 0);
  // Script order: one energy per chunk in play order, then a single speech-ended notice.
  EXPECT_EQ(web->scripts,
            (std::vector<std::string>{PageScripts::speakerEnergy(0.5f),
                                      PageScripts::speakerEnergy(0.5f),
                                      PageScripts::speakerEnergy(0.5f),
                                      PageScripts::speechEnded()}));
}

TEST_F(NativeVoiceAudioControllerTest,
       StopPlaybackDropsQueuedChunksAndKeepsThePlayerGoing) {
  auto session = startRunning();
  play("AEA=");
  play("AEA=");
  p.clock.runUntilIdle();
  web->scripts.clear();

  audio->stopPlayback();
  // The zero energy is sent synchronously by stopPlayback, before the queue is drained.
  EXPECT_EQ(web->scripts,
            std::vector<std::string>{"window.__onNativeSpeakerEnergy && "
                                     "window.__onNativeSpeakerEnergy(0)"});
  EXPECT_EQ(audio->pendingBuffers(), 0);
  // The player node is stopped once to flush its schedule, yet it stays playing so later chunks
  // can be scheduled.
  EXPECT_EQ(session->playerStops, 1);
  EXPECT_TRUE(session->playing);
  EXPECT_TRUE(session->scheduled.empty());
  // Each dropped chunk's completion finds nothing pending.
  p.clock.runUntilIdle();
  // Two notices, one for each dropped chunk's completion.
  EXPECT_EQ(count(PageScripts::speechEnded()), 2);
}

// A dropped chunk's completion that arrives after the next reply has begun
// does not count against the new reply's chunks.
TEST_F(NativeVoiceAudioControllerTest,
       LateCompletionOfADroppedChunkLeavesTheNextReplyPending) {
  auto session = startRunning();
  play("AEA=");
  // The first chunk's completion is still queued when the new chunk is played.
  audio->stopPlayback(); // its completion is on its way
  play("AMA=");
  p.clock.runUntilIdle();
  // The late completion must not decrement the new reply's count, so one chunk is still pending.
  EXPECT_EQ(audio->pendingBuffers(), 1);
  EXPECT_EQ(count(PageScripts::speechEnded()), 0);
  session->finishNext();
  p.clock.runUntilIdle();
  EXPECT_EQ(audio->pendingBuffers(), 0);
  EXPECT_EQ(count(PageScripts::speechEnded()), 1);
}

TEST_F(NativeVoiceAudioControllerTest,
       NewStartDuringPlaybackDropsTheQueuedChunks) {
  auto session = startRunning();
  play("AEA=");
  play("AEA=");
  // Replacing the engine drops both queued chunks, and each drop ends speech once.
  auto second = startRunning();
  EXPECT_TRUE(session->stopped);
  EXPECT_EQ(audio->pendingBuffers(), 0);
  EXPECT_EQ(count(PageScripts::speechEnded()), 2);
  play("AEA=");
  // The next chunk goes to the new session.
  EXPECT_EQ(second->chunks.size(), 1u);
}

TEST_F(NativeVoiceAudioControllerTest,
       EngineStartFailureLogsOneLineAndALaterStartWorks) {
  // Makes the fake engine's start fail with this error text.
  p.audio.startError = "Connection refused";
  startRunning();
  EXPECT_FALSE(audio->isRunning());
  // One line, made of the prefix and the engine's error.
  EXPECT_EQ(p.log.lines,
            std::vector<std::string>{"[ZarvoRazod] AVAudioEngine start failed: "
                                     "Connection refused"});
  play("AEA=");
  // A failed start leaves no session, so chunks are dropped.
  EXPECT_EQ(audio->pendingBuffers(), 0);

  p.audio.startError.reset();
  startRunning();
  EXPECT_TRUE(audio->isRunning());
  // A successful start adds no log line.
  EXPECT_EQ(p.log.lines.size(), 1u);
}

TEST_F(NativeVoiceAudioControllerTest,
       AnEngineThatStopsByItselfLeavesTheControllerIdle) {
  struct Case {
    bool whileStarting;
    const char *line;
  } cases[] = {
      {true, "[ZarvoRazod] AVAudioEngine start failed: No such entity"},
      {false, "[ZarvoRazod] audio engine stopped: No such entity"},
  };
  for (const auto &c : cases) {
    p.log.lines.clear();
    auto session = startRunning();
    play("AEA=");
    // The flag picks between failing during start and stopping later; each writes a different log
    // line.
    session->fail("No such entity", c.whileStarting);
    p.clock.runUntilIdle();
    EXPECT_FALSE(audio->isRunning());
    EXPECT_EQ(audio->pendingBuffers(), 0);
    EXPECT_EQ(p.log.lines, std::vector<std::string>{c.line});
    // A failure of an engine already replaced is not this engine's.
    startRunning();
    // A failure reported by the replaced session's callback is ignored: the new engine keeps
    // running and nothing is logged.
    session->setup.failed("late", false);
    EXPECT_TRUE(audio->isRunning());
    EXPECT_EQ(p.log.lines.size(), 1u);
    // Stopped so the next case starts from an idle controller.
    audio->stop();
  }
}

TEST_F(NativeVoiceAudioControllerTest,
       NothingReachesThePageOnceTheControllerIsGone) {
  auto session = startRunning();
  play("AEA=");
  session->capture(toneBuffer({48000, 2}));
  auto tap = session->setup.tap;
  // Destroying the controller stops its session. The tap copy, queued capture and queued energy
  // tasks outlive it and must not reach the page.
  audio.reset();
  EXPECT_TRUE(session->stopped);
  auto buffer = toneBuffer({48000, 2});
  tap({buffer.data(), 2048, {48000, 2}});
  p.clock.runUntilIdle();
  EXPECT_TRUE(web->scripts.empty());
}

TEST_F(NativeVoiceAudioControllerTest, NothingIsSentWithoutAWebView) {
  // Without a web view, capture, playback, completion and stopPlayback all run but send no script.
  audio->webView.reset();
  auto session = startRunning();
  session->capture(toneBuffer({48000, 2}));
  play("AEA=");
  session->finishNext();
  audio->stopPlayback();
  p.clock.runUntilIdle();
  EXPECT_TRUE(web->scripts.empty());
  EXPECT_TRUE(audio->isRunning());
}
