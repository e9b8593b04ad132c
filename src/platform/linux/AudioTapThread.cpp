/*
 * Delivers pushed buffers to the tap on one worker thread: push queues them under the mutex and
 * wakes the worker, run takes them oldest first and calls the tap unlocked, and stop flags,
 * empties the queue and joins.
 */
#include "platform/linux/AudioTapThread.h"

namespace platform::linux_impl {

// thread_ is the last member, so the thread starts only once the mutex, queue and flag exist.
AudioTapThread::AudioTapThread(AudioFormat format,
                               std::function<void(const AudioCapture &)> tap)
    : format_(format), tap_(std::move(tap)), thread_([this] { run(); }) {}

AudioTapThread::~AudioTapThread() { stop(); }

void AudioTapThread::push(std::vector<float> interleaved) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    // A full queue loses its oldest buffer.
    if (waiting_.size() == kMaxWaiting)
      waiting_.pop_front();
    waiting_.push_back(std::move(interleaved));
  }
  wake_.notify_one();
}

void AudioTapThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable())
    thread_.join();
}

void AudioTapThread::run() {
  for (;;) {
    std::vector<float> buffer;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_)
        return;
      buffer = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // 1024 floats in stereo give 512 frames.
    AudioCapture capture{buffer.data(), buffer.size() / format_.channels,
                         format_};
    tap_(capture);
  }
}

} // namespace platform::linux_impl
