#pragma once

#include <memory>
#include <string>

namespace platform {
class WebView;
}

// Microphone capture and playback for voice calls.
class NativeVoiceAudioController {
public:
  void start();
  // Ends capture and playback; safe when nothing runs.
  void stop();
  void setMuted(bool muted);
  void playBase64Pcm16(const std::string &base64);
  void stopPlayback();

  // Where microphone frames and speaker levels are reported.
  std::weak_ptr<platform::WebView> webView;
};
