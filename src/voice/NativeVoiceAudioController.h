#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/AudioEngine.h"

namespace platform {
class Log;
class MainQueue;
class WebView;
} // namespace platform

class Pcm16Converter;

// Microphone capture and playback for voice calls: the microphone goes to
// the page as 24 kHz 16-bit frames with a level, and the page's 16-bit chunks
// are played with an energy report each and a note when speech has ended.
// Main thread only; the engine's tap runs on its own thread.
class NativeVoiceAudioController {
public:
  NativeVoiceAudioController(platform::AudioEngine &audio,
                             platform::MainQueue &mainQueue,
                             platform::Log &log);
  ~NativeVoiceAudioController();
  NativeVoiceAudioController(const NativeVoiceAudioController &) = delete;
  NativeVoiceAudioController &
  operator=(const NativeVoiceAudioController &) = delete;

  // Asks for the microphone, then (re)starts the engine.
  void start();
  // Ends capture and playback; safe when nothing runs.
  void stop();
  // Muting gates capture only; it survives stop and start.
  void setMuted(bool muted);
  void playBase64Pcm16(const std::string &base64);
  void stopPlayback();

  bool isRunning() const { return flags_->isRunning; }
  bool isMuted() const { return flags_->isMuted; }
  int pendingBuffers() const { return pendingBuffers_; }

  // Where microphone frames and speaker levels are reported.
  std::weak_ptr<platform::WebView> webView;

private:
  // Read by the tap on the engine's thread.
  struct Flags {
    std::atomic<bool> isRunning{false};
    std::atomic<bool> isMuted{false};
  };
  using Handle = std::weak_ptr<NativeVoiceAudioController *>;

  void setupAndStartEngine();
  // One captured buffer, on the tap's thread.
  static void processMicBuffer(const platform::AudioCapture &buffer,
                               Pcm16Converter &converter,
                               platform::MainQueue &mainQueue, Handle handle,
                               std::uint64_t generation);
  void sendMicFrame(std::uint64_t generation, const std::string &base64,
                    float level);
  void chunkFinished(std::uint64_t playbackEpoch);
  void engineFailed(std::uint64_t generation, const std::string &error,
                    bool whileStarting);
  void evaluate(const std::string &script);

  platform::AudioEngine &audio_;
  platform::MainQueue &mainQueue_;
  platform::Log &log_;

  // The running engine with its player; set only after a successful start.
  std::unique_ptr<platform::AudioSession> engine_;
  std::optional<platform::AudioFormat> targetFormat_;
  std::optional<platform::AudioFormat> playerFormat_;
  std::shared_ptr<Pcm16Converter> converter_;
  std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
  int pendingBuffers_ = 0;
  // Counts engine starts, so frames and failures of an engine that has since
  // been stopped are recognised.
  std::uint64_t generation_ = 0;
  // Counts player resets; a completion from before the last reset is a
  // dropped chunk and does not count against chunks scheduled after it.
  std::uint64_t playbackEpoch_ = 0;
  // Deferred work holds the controller through this and does nothing once
  // the controller is gone.
  std::shared_ptr<NativeVoiceAudioController *> self_ =
      std::make_shared<NativeVoiceAudioController *>(this);
};
