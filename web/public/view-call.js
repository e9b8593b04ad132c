// The voice call screen: who is on the line, what is happening, the
// microphone meter and the speaker ring, mute and hang up.

import { h, setText, syncList } from './dom.js';
import { icon } from './icons.js';
import { paintAvatar } from './view-chat.js';
import { callTimeText } from './texts.js';

// Levels are RMS values; speech sits around 0.02-0.2, so they are scaled up.
const loudness = (level) => Math.min(1, Math.sqrt(level * 6));

function caption(call, name) {
  if (call.phase === 'connecting') {
    return call.voice === 'elevenlabs' ? 'Connecting to ElevenLabs…' : 'Waiting for the microphone…';
  }
  if (call.muted) return 'You’re muted.';
  if (call.voice === 'elevenlabs') return call.partial || 'Listening…';
  if (call.activity === 'hearing') return 'Hearing you…';
  if (call.activity === 'replying') return `${name} is saying it back.`;
  return `Listening. Say something and ${name} says it back.`;
}

export function renderLevels(el, call) {
  el.call.style.setProperty('--mic', loudness(call.muted ? 0 : call.micLevel).toFixed(3));
  el.call.style.setProperty('--speak', loudness(call.speakerLevel).toFixed(3));
}

export function renderCall(el, state, bot) {
  const call = state.call;
  const active = call.phase !== 'idle';
  el.call.hidden = !active;
  el.chat.hidden = active;
  el.composer.hidden = active;
  el.callButton.classList.toggle('live', active);
  el.callButton.setAttribute('aria-label', active ? 'End the call' : 'Start a voice call');
  el.callButton.title = active ? 'End the call' : 'Start a voice call';
  if (!active) return;

  const name = bot?.name ?? 'Quorin';
  el.call.dataset.phase = call.phase;
  el.call.dataset.activity = call.activity;
  paintAvatar(el.callAvatar, bot);
  const elapsed = call.phase === 'live' ? ` · ${callTimeText(Date.now() - call.startedAt)}` : '';
  setText(el.callTitle, call.phase === 'live' ? `${name}${elapsed}` : `Calling ${name}…`);
  setText(el.callCaption, caption(call, name));
  el.skipButton.hidden = call.activity !== 'replying';
  el.muteButton.setAttribute('aria-pressed', String(call.muted));
  el.muteButton.setAttribute('aria-label', call.muted ? 'Unmute' : 'Mute');
  el.muteButton.title = call.muted ? 'Unmute' : 'Mute';
  if (el.muteButton.dataset.muted !== String(call.muted)) {
    el.muteButton.dataset.muted = String(call.muted);
    el.muteButton.replaceChildren(icon(call.muted ? 'micOff' : 'mic', 20));
  }
  syncList(
    el.callLines,
    state.callLines,
    (line) => line.id,
    (line) => h('li', { class: `line ${line.who}` }, h('span', { class: 'line-who' }), h('span', { class: 'line-text' })),
    (item, line) => {
      setText(item.firstChild, line.who === 'you' ? 'You' : name);
      setText(item.lastChild, line.text);
    },
  );
  renderLevels(el, call);
}
