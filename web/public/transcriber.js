// Realtime transcription with ElevenLabs for voice calls. The app never hands
// the page the user's key: each session starts with a single-use token that
// the page asks the app for ("elevenToken"), matched by its request id.

import { MESSAGE } from './bridge.js';

const ENDPOINT = 'wss://api.elevenlabs.io/v1/speech-to-text/realtime';
// A session that ends after running this long is renewed with a new token;
// one that ends sooner is a failure (and is not retried in a loop).
const RENEW_AFTER_MS = 20_000;

const TOKEN_ERRORS = {
  nokey: 'Add your ElevenLabs key in Settings to use ElevenLabs.',
  invalid: 'ElevenLabs refused the stored key.',
  permission: 'The ElevenLabs key may not use speech to text.',
  network: 'Couldn’t reach ElevenLabs.',
};

function tokenErrorText(error) {
  if (TOKEN_ERRORS[error]) return TOKEN_ERRORS[error];
  const status = /^http (\d+)$/.exec(String(error ?? ''));
  return status ? `ElevenLabs answered with HTTP ${status[1]}.` : 'ElevenLabs is unavailable.';
}

function sessionUrl(token) {
  const query = new URLSearchParams({
    model_id: 'scribe_v2_realtime',
    token,
    audio_format: 'pcm_24000',
    commit_strategy: 'vad',
  });
  return `${ENDPOINT}?${query}`;
}

// callbacks: onReady(), onPartial(text), onFinal(text), onFail(message).
export function createTranscriber({ post, WebSocket, now = () => Date.now(), ...callbacks }) {
  let requests = 0;
  let pendingReqId = null;
  let socket = null;
  let openedAt = null; // when the current session opened
  let active = false;

  function requestToken() {
    openedAt = null;
    pendingReqId = `stt-${++requests}`;
    post({ type: MESSAGE.elevenToken, reqId: pendingReqId });
  }

  function stop() {
    active = false;
    pendingReqId = null;
    const ws = socket;
    socket = null;
    if (ws) {
      ws.onopen = ws.onmessage = ws.onclose = null;
      try { ws.close(); } catch { /* already closed */ }
    }
  }

  function fail(message) {
    stop();
    callbacks.onFail(message);
  }

  function connect(token) {
    let ws;
    try {
      ws = new WebSocket(sessionUrl(token));
    } catch {
      fail('Couldn’t connect to ElevenLabs.');
      return;
    }
    socket = ws;
    ws.onopen = () => {
      openedAt = now();
      callbacks.onReady();
    };
    ws.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      const type = message?.message_type;
      if (type === 'partial_transcript') callbacks.onPartial(String(message.text ?? ''));
      else if (type?.startsWith('committed_transcript')) {
        const text = String(message.text ?? '').trim();
        if (text) callbacks.onFinal(text);
      } else if (typeof message?.error === 'string' || /error|exceeded|limited/.test(type ?? '')) {
        fail(`ElevenLabs: ${String(message.error ?? type).slice(0, 120)}`);
      }
    };
    ws.onclose = () => {
      if (socket !== ws || !active) return;
      socket = null;
      if (openedAt !== null && now() - openedAt >= RENEW_AFTER_MS) requestToken();
      else fail('The transcription session ended.');
    };
  }

  return {
    start() {
      active = true;
      openedAt = null;
      requestToken();
    },
    stop,
    // The app's answer to a token request; other requests' answers are ignored.
    tokenAnswer({ reqId, ok, token, error }) {
      if (!active || reqId !== pendingReqId) return;
      pendingReqId = null;
      if (ok === true && typeof token === 'string' && token) connect(token);
      else fail(tokenErrorText(error));
    },
    sendAudio(base64) {
      if (socket?.readyState !== 1) return;
      socket.send(JSON.stringify({ message_type: 'input_audio_chunk', audio_base_64: base64, commit: false, sample_rate: 24000 }));
    },
  };
}
