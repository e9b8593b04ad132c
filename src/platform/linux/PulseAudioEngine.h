#pragma once

#include <functional>
#include <string>
#include <vector>

#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include "platform/AudioEngine.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

namespace platform::linux_impl {

// The audio engine on PulseAudio (and PipeWire through pipewire-pulse),
// driven by the default GLib main context. It connects on first use and
// again after the server has gone away. The microphone counts as allowed
// when the server has a default source.
class PulseAudioEngine : public AudioEngine {
public:
  PulseAudioEngine(MainQueue &mainQueue, Log &log);
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine &) = delete;
  PulseAudioEngine &operator=(const PulseAudioEngine &) = delete;

  // Main thread; the answer comes later on the main thread.
  void requestMicrophoneAccess(std::function<void(bool)> answer) override;
  // The default source found by the last granted request.
  AudioFormat inputFormat() override { return input_; }
  std::variant<std::unique_ptr<AudioSession>, std::string>
  start(AudioSessionSetup setup) override;

private:
  static void contextStateChanged(pa_context *context, void *self);
  static void serverInfoArrived(pa_context *context, const pa_server_info *info,
                                void *self);
  static void sourceInfoArrived(pa_context *context, const pa_source_info *info,
                                int last, void *self);
  void connect();
  void disconnect();
  void queryDefaultSource();
  void answer(bool granted);

  MainQueue &mainQueue_;
  Log &log_;
  pa_glib_mainloop *loop_;
  pa_context *context_ = nullptr;
  std::vector<std::function<void(bool)>> answers_;
  bool querying_ = false;
  AudioFormat input_;
};

} // namespace platform::linux_impl
