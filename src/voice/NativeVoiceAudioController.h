#pragma once

// Microphone capture and playback for voice calls.
class NativeVoiceAudioController {
public:
  // Ends capture and playback; safe when nothing runs.
  void stop();
};
