// A voice call: "connecting" from the moment the page asks for the
// microphone, "live" once frames flow (and, with ElevenLabs, the
// transcription session is open), back to "idle" when it ends.
//
// The default voice is an offline echo: each utterance, found by level and
// silence, is played back as the bot's reply. With ElevenLabs the user's
// speech is transcribed and sent to the selected bot as a chat message.

import { base64ToPcm, durationMs, pcmChunks } from './pcm.js';
import { createUtteranceDetector } from './utterance.js';
import { createTranscriber } from './transcriber.js';
import { MESSAGE } from './bridge.js';

const CONNECT_TIMEOUT_MS = 10_000;
// Frames come about 23 times a second while the microphone is on; none for
// this long means the app's audio has stopped (its sound server went away,
// say), and the call ends rather than staying live and deaf.
const MIC_LOST_MS = 5000;
// How long after a reply's expected end the page stops waiting for the
// app's "speech ended" signal.
const PLAYBACK_GRACE_MS = 1500;

const clampLevel = (value) => (Number.isFinite(value) ? Math.min(Math.max(value, 0), 1) : 0);

// onChange(kind): kind "levels" for level-only changes, else "call".
// onTranscript(text): a finished ElevenLabs transcript to send to the bot.
export function createCall({ post, provider, WebSocket, onChange, onTranscript }) {
  const state = {
    phase: 'idle',
    muted: false,
    micLevel: 0,
    speakerLevel: 0,
    activity: 'idle', // listening, hearing or replying
    voice: 'echo', // the provider of the running call
    partial: '', // ElevenLabs: the words heard so far
    lastUtteranceMs: 0,
    error: '',
    startedAt: 0,
  };
  const detector = createUtteranceDetector();
  let heard = false;
  let transcriberReady = false;
  let connectTimer = null;
  let micTimer = null;
  let playbackTimer = null;

  const transcriber = createTranscriber({
    post,
    WebSocket,
    onReady() { transcriberReady = true; goLiveIfReady(); },
    onPartial(text) { state.partial = text; onChange('call'); },
    onFinal(text) { state.partial = ''; onChange('call'); onTranscript(text); },
    onFail(message) { end(message); },
  });

  function clearTimers() {
    clearTimeout(connectTimer);
    clearTimeout(playbackTimer);
    clearTimeout(micTimer);
    connectTimer = playbackTimer = micTimer = null;
  }

  // Muted, the app sends no frames: the watch waits.
  function watchMicrophone() {
    clearTimeout(micTimer);
    micTimer = state.muted ? null
      : setTimeout(() => end('The microphone stopped. Start the call again.'), MIC_LOST_MS);
  }

  function goLiveIfReady() {
    if (state.phase !== 'connecting' || !heard) return;
    if (state.voice === 'elevenlabs' && !transcriberReady) return;
    clearTimeout(connectTimer);
    connectTimer = null;
    state.phase = 'live';
    state.activity = 'listening';
    state.startedAt = Date.now();
    onChange('call');
  }

  function start() {
    Object.assign(state, {
      phase: 'connecting', muted: false, micLevel: 0, speakerLevel: 0, activity: 'idle',
      voice: provider() === 'elevenlabs' ? 'elevenlabs' : 'echo', partial: '', error: '', startedAt: 0,
    });
    heard = transcriberReady = false;
    detector.reset();
    post({ type: MESSAGE.audioStart });
    post({ type: MESSAGE.audioSetMuted, muted: false });
    if (state.voice === 'elevenlabs') transcriber.start();
    connectTimer = setTimeout(() => {
      end(heard ? 'Couldn’t connect to ElevenLabs.' : 'No sound from the microphone. Check that Quorin may use it.');
    }, CONNECT_TIMEOUT_MS);
    onChange('call');
  }

  function end(error = '') {
    if (state.phase === 'idle') return;
    clearTimers();
    transcriber.stop();
    detector.reset();
    post({ type: MESSAGE.audioStop });
    Object.assign(state, { phase: 'idle', activity: 'idle', micLevel: 0, speakerLevel: 0, partial: '', error });
    onChange('call');
  }

  function replay(samples) {
    state.activity = 'replying';
    state.lastUtteranceMs = durationMs(samples.length);
    for (const base64 of pcmChunks(samples)) post({ type: MESSAGE.audioPlay, base64 });
    // Normally the app's "speech ended" comes first; this only guards
    // against a player that never started.
    playbackTimer = setTimeout(speechEnded, state.lastUtteranceMs + PLAYBACK_GRACE_MS);
    onChange('call');
  }

  function micFrame(base64, level) {
    if (state.phase === 'idle' || typeof base64 !== 'string') return;
    state.micLevel = clampLevel(level);
    watchMicrophone();
    if (!heard) {
      heard = true;
      goLiveIfReady();
    }
    if (state.phase !== 'live' || state.muted) {
      onChange('levels');
      return;
    }
    if (state.voice === 'elevenlabs') {
      transcriber.sendAudio(base64);
      onChange('levels');
      return;
    }
    if (state.activity === 'replying') return;
    const utterance = detector.feed(base64ToPcm(base64), state.micLevel);
    const activity = detector.hearing ? 'hearing' : 'listening';
    if (utterance) replay(utterance);
    else if (activity !== state.activity) {
      state.activity = activity;
      onChange('call');
    } else onChange('levels');
  }

  function speakerEnergy(level) {
    if (state.phase === 'idle') return;
    state.speakerLevel = clampLevel(level);
    onChange('levels');
  }

  function speechEnded() {
    clearTimeout(playbackTimer);
    playbackTimer = null;
    state.speakerLevel = 0;
    if (state.activity === 'replying') {
      state.activity = 'listening';
      detector.reset(); // whatever the microphone caught meanwhile is the reply itself
      onChange('call');
    } else onChange('levels');
  }

  // Cuts the echo short; the app answers with "speech ended".
  function skipReply() {
    if (state.activity === 'replying') post({ type: MESSAGE.audioStopPlayback });
  }

  function setMuted(muted) {
    if (state.phase === 'idle' || muted === state.muted) return;
    state.muted = muted;
    state.micLevel = 0;
    detector.reset();
    if (state.activity === 'hearing') state.activity = 'listening';
    if (heard) watchMicrophone();
    post({ type: MESSAGE.audioSetMuted, muted });
    onChange('call');
  }

  return {
    state,
    toggle() { if (state.phase === 'idle') start(); else end(); },
    end,
    micFrame,
    speakerEnergy,
    speechEnded,
    setMuted,
    skipReply,
    tokenAnswer: (answer) => transcriber.tokenAnswer(answer),
  };
}
