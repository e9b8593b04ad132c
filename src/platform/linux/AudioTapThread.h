#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AudioEngine.h"

namespace platform::linux_impl {

// Hands captured buffers to a tap on a thread of its own, one call at a
// time. When the tap falls behind, the oldest waiting buffers are dropped.
class AudioTapThread {
public:
  AudioTapThread(AudioFormat format,
                 std::function<void(const AudioCapture &)> tap);
  // Stops and joins.
  ~AudioTapThread();
  AudioTapThread(const AudioTapThread &) = delete;
  AudioTapThread &operator=(const AudioTapThread &) = delete;

  // Any thread. `interleaved` holds whole frames.
  void push(std::vector<float> interleaved);
  // Waits for a tap call in progress; no call starts afterwards.
  void stop();

private:
  void run();

  static constexpr std::size_t kMaxWaiting = 8;
  const AudioFormat format_;
  const std::function<void(const AudioCapture &)> tap_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<float>> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace platform::linux_impl
