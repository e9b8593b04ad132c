#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/AudioEngine.h"
#include "platform/MainQueue.h"
#include "platform/linux/AudioTapThread.h"

namespace platform::linux_impl {

// A running engine on PulseAudio: a record stream from the default source in
// the source's own format, cut into tap buffers; a playback stream to the
// default sink, where a chunk is complete once the stream's play position
// has passed its end. Main thread only (the PulseAudio GLib loop).
class PulseSession : public AudioSession {
public:
  PulseSession(pa_context *context, AudioSessionSetup setup,
               MainQueue &mainQueue);
  ~PulseSession() override;
  PulseSession(const PulseSession &) = delete;
  PulseSession &operator=(const PulseSession &) = delete;

  // Creates and connects both streams; an error when the server refuses at
  // once. Later failures reach `setup.failed`.
  std::optional<std::string> connect();

  bool isPlaying() override { return playing_; }
  void play() override;
  void stopPlayer() override;
  void schedule(std::vector<float> samples,
                std::function<void()> completion) override;
  void stop() override;

private:
  struct Chunk {
    std::vector<float> samples;
    std::size_t written = 0; // samples already in the stream
    std::function<void()> completion;
  };
  struct InFlight {
    std::int64_t end; // stream byte index just past the chunk
    std::function<void()> completion;
  };

  static void recordStateChanged(pa_stream *stream, void *self);
  static void playbackStateChanged(pa_stream *stream, void *self);
  static void readable(pa_stream *stream, std::size_t bytes, void *self);
  static void writable(pa_stream *stream, std::size_t bytes, void *self);
  static void underflowed(pa_stream *stream, void *self);
  static void moved(pa_stream *stream, void *self);

  void streamStateChanged(pa_stream *stream);
  void read();
  void writePending();
  void resync();
  void updatePosition();
  void positionUpdated();
  void completeUpTo(std::int64_t position);
  void dropChunks();
  void fail(const std::string &error);
  void cancelOperations();
  // Learns whether the record stream's source is a sink's monitor.
  void checkSource();
  void track(pa_operation *&slot, pa_operation *operation);
  void setPolling(bool on);
  void release(pa_stream *&stream);

  pa_context *context_;
  AudioSessionSetup setup_;
  MainQueue &mainQueue_;
  pa_stream *record_ = nullptr;
  pa_stream *playback_ = nullptr;
  std::unique_ptr<AudioTapThread> tap_;
  std::vector<float> captured_;
  bool recordReady_ = false;
  bool playbackReady_ = false;
  bool playing_ = false;
  bool stopped_ = false;
  bool failed_ = false;
  // After a flush the stream's write index is learnt again before writing.
  bool resyncing_ = false;
  std::int64_t writeIndex_ = 0;
  std::deque<Chunk> waiting_;
  std::deque<InFlight> inFlight_;
  pa_operation *flushOperation_ = nullptr;
  pa_operation *timingOperation_ = nullptr;
  pa_operation *sourceOperation_ = nullptr;
  // Whether capture began on a sink's monitor (an explicit choice); empty
  // until known.
  std::optional<bool> startedOnMonitor_;
  unsigned pollSource_ = 0;
};

} // namespace platform::linux_impl
