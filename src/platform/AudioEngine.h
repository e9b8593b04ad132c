#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Rate and channel count of a stream of 32-bit float samples.
struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channels = 0;
};

// One buffer from the microphone: interleaved float frames in the input's
// format, valid only during the tap call.
struct AudioCapture {
  const float *samples = nullptr;
  std::size_t frameCount = 0;
  AudioFormat format;
};

// A running engine: the microphone through a tap, and a player for mono
// float chunks in the output format.
class AudioSession {
public:
  virtual ~AudioSession() = default;

  // The player. A stopped player keeps what is scheduled until it plays.
  virtual bool isPlaying() = 0;
  virtual void play() = 0;
  // Drops every scheduled chunk (each completion still runs) and leaves the
  // player stopped.
  virtual void stopPlayer() = 0;
  // Appends a chunk after everything already scheduled. `completion` runs on
  // any thread once the chunk has been played out or dropped.
  virtual void schedule(std::vector<float> samples,
                        std::function<void()> completion) = 0;

  // Removes the tap, stops the player (dropping its chunks) and the engine.
  // No tap call is running or starts once this returns. Main thread.
  virtual void stop() = 0;
};

struct AudioSessionSetup {
  // What the tap receives: the input's own format, in buffers of
  // `tapFrames` frames.
  AudioFormat input;
  std::uint32_t tapFrames = 2048;
  // The player's format.
  AudioFormat output;
  // Called for each captured buffer on a thread that is not the main thread,
  // one call at a time.
  std::function<void(const AudioCapture &)> tap;
  // Main thread: the engine stopped by itself (the server, the input or the
  // output went away, or a stream was refused). `whileStarting` is true when
  // the engine never got running. The session is already stopped.
  std::function<void(const std::string &error, bool whileStarting)> failed;
};

// The process's audio service: the default input and output.
class AudioEngine {
public:
  virtual ~AudioEngine() = default;
  // Asks whether the microphone may be used; never blocks. The answer may
  // come on any thread, possibly before this returns.
  virtual void requestMicrophoneAccess(std::function<void(bool)> answer) = 0;
  // The default input's format; rate 0 or no channels when there is none.
  virtual AudioFormat inputFormat() = 0;
  // Starts capture and playback, or says why it could not.
  virtual std::variant<std::unique_ptr<AudioSession>, std::string>
  start(AudioSessionSetup setup) = 0;
};

} // namespace platform
