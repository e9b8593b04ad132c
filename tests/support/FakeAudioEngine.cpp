/*
 * Implements the fake audio engine and its sessions. start() gives the controller a
 * FakeAudioSessionHandle that forwards each player call to a shared FakeAudioSession, and the
 * engine keeps that same session in sessions so a test can inspect and drive it. Scheduled chunks
 * wait in a queue until the test finishes them one at a time, and stopping drops the queue by
 * running every remaining completion. Microphone access is either answered at once or held until
 * answerAccess.
 */
#include "FakeAudioEngine.h"

// What the controller holds; the test keeps the session's state.
class FakeAudioSessionHandle : public platform::AudioSession {
public:
  explicit FakeAudioSessionHandle(std::shared_ptr<FakeAudioSession> session)
      : session_(std::move(session)) {}

  bool isPlaying() override { return session_->playing; }
  void play() override {
    session_->playing = true;
    ++session_->plays;
  }
  // Stopping the player runs the completion of every chunk still queued, so the controller hears
  // that each one has ended.
  void stopPlayer() override {
    session_->playing = false;
    ++session_->playerStops;
    session_->dropScheduled();
  }
  void schedule(std::vector<float> samples,
                std::function<void()> completion) override {
    // chunks keeps a copy of every chunk ever scheduled, because the queued copy is moved away
    // once it finishes.
    session_->chunks.push_back(samples);
    session_->scheduled.push_back({std::move(samples), std::move(completion)});
  }
  void stop() override {
    session_->playing = false;
    session_->stopped = true;
    session_->dropScheduled();
  }

private:
  std::shared_ptr<FakeAudioSession> session_;
};

void FakeAudioSession::capture(const std::vector<float> &interleaved) {
  if (stopped || !setup.tap)
    return;
  // The frame count is the sample count divided by the input channels; for example, 960
  // interleaved floats with 2 channels make 480 frames.
  platform::AudioCapture buffer{interleaved.data(),
                                interleaved.size() / setup.input.channels,
                                setup.input};
  setup.tap(buffer);
}

bool FakeAudioSession::finishNext() {
  if (scheduled.empty())
    return false;
  // The completion is taken out and popped before it runs, so a completion that schedules another
  // chunk sees a consistent queue.
  auto completion = std::move(scheduled.front().completion);
  scheduled.pop_front();
  completion();
  return true;
}

// State changes before the failed callback runs, so the controller sees a stopped session with
// nothing queued.
void FakeAudioSession::fail(const std::string &error, bool whileStarting) {
  playing = false;
  stopped = true;
  dropScheduled();
  if (setup.failed)
    setup.failed(error, whileStarting);
}

void FakeAudioSession::dropScheduled() {
  // Repeats until the queue is empty, which also drains any chunks scheduled by the completions
  // themselves.
  while (finishNext()) {
  }
}

void FakeAudioEngine::requestMicrophoneAccess(
    std::function<void(bool)> answer) {
  ++accessRequests;
  if (access)
    answer(*access);
  else
    pendingAnswers.push_back(std::move(answer));
}

std::variant<std::unique_ptr<platform::AudioSession>, std::string>
FakeAudioEngine::start(platform::AudioSessionSetup setup) {
  ++startAttempts;
  // A failed start still counts as an attempt but creates no session.
  if (startError)
    return *startError;
  auto session = std::make_shared<FakeAudioSession>();
  session->setup = std::move(setup);
  sessions.push_back(session);
  return std::make_unique<FakeAudioSessionHandle>(session);
}

void FakeAudioEngine::answerAccess(bool granted) {
  // The list is moved out first, so an answer that asks again is queued for the next answerAccess
  // rather than answered in this loop.
  auto answers = std::move(pendingAnswers);
  pendingAnswers.clear();
  for (auto &answer : answers)
    answer(granted);
}

int FakeAudioEngine::runningSessions() const {
  int running = 0;
  for (const auto &session : sessions)
    running += session->stopped ? 0 : 1;
  return running;
}
