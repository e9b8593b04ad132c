#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.h"

// One started engine. Tests deliver microphone buffers with capture() and
// finish chunks with finishNext(); both run their callbacks on the calling
// thread, as the real engine's threads would.
class FakeAudioSession {
public:
  struct Chunk {
    std::vector<float> samples;
    std::function<void()> completion;
  };

  // Calls the tap with interleaved frames in the input format, unless the
  // session has stopped.
  void capture(const std::vector<float> &interleaved);
  // Plays out the oldest scheduled chunk; false when none is scheduled.
  bool finishNext();
  // The engine stops by itself, as when the server goes away.
  void fail(const std::string &error, bool whileStarting);

  platform::AudioSessionSetup setup;
  bool playing = false;
  bool stopped = false;
  int plays = 0;
  int playerStops = 0;
  std::deque<Chunk> scheduled;
  // Every chunk scheduled, in order.
  std::vector<std::vector<float>> chunks;

private:
  friend class FakeAudioSessionHandle;
  void dropScheduled();
};

class FakeAudioEngine : public platform::AudioEngine {
public:
  // Answers at once with `access` when set; otherwise the answer waits for
  // answerAccess().
  void requestMicrophoneAccess(std::function<void(bool)> answer) override;
  platform::AudioFormat inputFormat() override { return input; }
  std::variant<std::unique_ptr<platform::AudioSession>, std::string>
  start(platform::AudioSessionSetup setup) override;

  // Gives every outstanding access request this answer.
  void answerAccess(bool granted);
  // Sessions that have started and not stopped: each holds one tap.
  int runningSessions() const;
  std::shared_ptr<FakeAudioSession> last() const {
    return sessions.empty() ? nullptr : sessions.back();
  }

  std::optional<bool> access = true;
  int accessRequests = 0;
  std::vector<std::function<void(bool)>> pendingAnswers;
  platform::AudioFormat input{48000, 2};
  // When set, every start fails with this text.
  std::optional<std::string> startError;
  int startAttempts = 0;
  std::vector<std::shared_ptr<FakeAudioSession>> sessions;
};
