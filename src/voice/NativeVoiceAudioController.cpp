#include "voice/NativeVoiceAudioController.h"

void NativeVoiceAudioController::stop() {
  // Capture and playback arrive with the audio engine; nothing runs yet.
}
