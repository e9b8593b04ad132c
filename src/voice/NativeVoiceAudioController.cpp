#include "voice/NativeVoiceAudioController.h"

// Capture and playback arrive with the audio engine; until then calls start
// nothing and there is nothing to stop.

void NativeVoiceAudioController::start() {}

void NativeVoiceAudioController::stop() {}

void NativeVoiceAudioController::setMuted(bool) {}

void NativeVoiceAudioController::playBase64Pcm16(const std::string &) {}

void NativeVoiceAudioController::stopPlayback() {}
