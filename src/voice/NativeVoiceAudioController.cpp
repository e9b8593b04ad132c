#include "voice/NativeVoiceAudioController.h"

#include <algorithm>

#include "bridge/PageScripts.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/WebView.h"
#include "voice/Pcm16.h"
#include "voice/Pcm16Converter.h"

namespace {
constexpr std::uint32_t kTapFrames = 2048;
// The player's format: 32-bit float, 24 kHz, one channel.
constexpr platform::AudioFormat kPlayerFormat{24000, 1};
} // namespace

NativeVoiceAudioController::NativeVoiceAudioController(
    platform::AudioEngine &audio, platform::MainQueue &mainQueue,
    platform::Log &log)
    : audio_(audio), mainQueue_(mainQueue), log_(log) {}

NativeVoiceAudioController::~NativeVoiceAudioController() { stop(); }

void NativeVoiceAudioController::start() {
  Handle handle = self_;
  auto &queue = mainQueue_;
  // The answer may come on any thread; a refusal changes nothing.
  audio_.requestMicrophoneAccess([handle, &queue](bool granted) {
    if (!granted)
      return;
    queue.async([handle] {
      if (auto self = handle.lock())
        (*self)->setupAndStartEngine();
    });
  });
}

void NativeVoiceAudioController::setupAndStartEngine() {
  stop();
  playerFormat_ = kPlayerFormat;
  targetFormat_ = kPcm16Format;

  platform::AudioFormat input = audio_.inputFormat();
  if (!(input.sampleRate > 0) || input.channels == 0)
    return;
  std::shared_ptr<Pcm16Converter> converter = Pcm16Converter::make(input);
  if (!converter)
    return;
  converter_ = converter;

  const std::uint64_t generation = ++generation_;
  Handle handle = self_;
  platform::AudioSessionSetup setup;
  setup.input = input;
  setup.tapFrames = kTapFrames;
  setup.output = *playerFormat_;
  setup.tap = [handle, flags = flags_, converter, &queue = mainQueue_,
               generation](const platform::AudioCapture &buffer) {
    if (handle.expired() || !flags->isRunning || flags->isMuted)
      return;
    processMicBuffer(buffer, *converter, queue, handle, generation);
  };
  setup.failed = [handle, generation](const std::string &error,
                                      bool whileStarting) {
    if (auto self = handle.lock())
      (*self)->engineFailed(generation, error, whileStarting);
  };

  auto started = audio_.start(std::move(setup));
  if (auto *error = std::get_if<std::string>(&started)) {
    log_.line("[ZarvoRazod] AVAudioEngine start failed: " + *error);
    return;
  }
  engine_ =
      std::move(std::get<std::unique_ptr<platform::AudioSession>>(started));
  engine_->play();
  flags_->isRunning = true;
}

void NativeVoiceAudioController::processMicBuffer(
    const platform::AudioCapture &buffer, Pcm16Converter &converter,
    platform::MainQueue &mainQueue, Handle handle, std::uint64_t generation) {
  auto samples = converter.convert(buffer);
  if (samples.empty())
    return;
  float level = pcm16Level(samples);
  mainQueue.async([handle, generation, base64 = pcm16Base64(samples), level] {
    if (auto self = handle.lock())
      (*self)->sendMicFrame(generation, base64, level);
  });
}

void NativeVoiceAudioController::sendMicFrame(std::uint64_t generation,
                                              const std::string &base64,
                                              float level) {
  // A frame captured before a stop (or by an engine since replaced) is
  // dropped here.
  if (!flags_->isRunning || generation != generation_)
    return;
  evaluate(PageScripts::micFrame(base64, pendingBuffers_ > 0 ? 0.0f : level));
}

void NativeVoiceAudioController::stop() {
  flags_->isRunning = false;
  pendingBuffers_ = 0;
  ++playbackEpoch_;
  if (engine_)
    engine_->stop();
  engine_.reset();
  converter_.reset();
}

void NativeVoiceAudioController::setMuted(bool muted) {
  flags_->isMuted = muted;
}

void NativeVoiceAudioController::playBase64Pcm16(const std::string &base64) {
  if (!flags_->isRunning || !engine_ || !playerFormat_)
    return;
  auto chunk = decodePlaybackChunk(base64);
  if (!chunk)
    return;
  ++pendingBuffers_;
  if (!engine_->isPlaying())
    engine_->play();

  Handle handle = self_;
  // The page hears of a chunk's energy when it is accepted, and always before
  // that chunk's completion.
  mainQueue_.async([handle, energy = chunk->energy] {
    if (auto self = handle.lock())
      (*self)->evaluate(PageScripts::speakerEnergy(energy));
  });
  engine_->schedule(std::move(chunk->samples),
                    [handle, &queue = mainQueue_, epoch = playbackEpoch_] {
                      queue.async([handle, epoch] {
                        if (auto self = handle.lock())
                          (*self)->chunkFinished(epoch);
                      });
                    });
}

void NativeVoiceAudioController::chunkFinished(std::uint64_t playbackEpoch) {
  if (playbackEpoch == playbackEpoch_)
    pendingBuffers_ = std::max(0, pendingBuffers_ - 1);
  if (pendingBuffers_ == 0)
    evaluate(PageScripts::speechEnded());
}

void NativeVoiceAudioController::stopPlayback() {
  if (!engine_)
    return;
  engine_->stopPlayer();
  engine_->play();
  pendingBuffers_ = 0;
  ++playbackEpoch_;
  evaluate(PageScripts::speakerEnergy(0));
}

void NativeVoiceAudioController::engineFailed(std::uint64_t generation,
                                              const std::string &error,
                                              bool whileStarting) {
  if (generation != generation_ || !engine_)
    return;
  log_.line((whileStarting ? "[ZarvoRazod] AVAudioEngine start failed: "
                           : "[ZarvoRazod] audio engine stopped: ") +
            error);
  stop();
}

void NativeVoiceAudioController::evaluate(const std::string &script) {
  if (auto page = webView.lock())
    page->evaluateJavaScript(script);
}
