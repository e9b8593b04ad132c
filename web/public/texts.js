// Words the page shows for the app's states: the ElevenLabs key answers,
// the updater's phases, the usage-sharing answers and small formatters.

import { MESSAGE } from './bridge.js';

const ELEVEN_KEY_STATES = {
  verifying: { tone: 'info', text: 'Checking the key with ElevenLabs…' },
  valid: { tone: 'ok', text: 'Key saved. Calls now use ElevenLabs transcription.' },
  storage: { tone: 'error', text: 'The key works, but it couldn’t be stored in the keyring.' },
  error: { tone: 'error', text: 'ElevenLabs answered with an error.' },
  invalid: { tone: 'error', text: 'That key isn’t valid.' },
  permission: { tone: 'error', text: 'That key may not use speech to text.' },
  network: { tone: 'error', text: 'Couldn’t reach ElevenLabs. Check the connection.' },
  removed: { tone: 'info', text: 'Key removed. Calls use the offline echo voice.' },
};

export function elevenKeyText({ state, code }) {
  const entry = ELEVEN_KEY_STATES[state];
  if (!entry) return null;
  if (state === 'error' && Number.isInteger(code)) {
    return { tone: entry.tone, text: `ElevenLabs answered with HTTP ${code}.` };
  }
  return entry;
}

const version = (state) => (typeof state.version === 'string' && state.version ? ` ${state.version}` : '');

// title, detail, progress (0-1 or null), busy, and the action the user can take.
export function updateView(state) {
  const phase = typeof state?.phase === 'string' ? state.phase : 'idle';
  const view = { phase, title: '', detail: '', progress: null, busy: false, action: null };
  const check = { label: 'Check for updates', message: MESSAGE.updateCheck };
  switch (phase) {
    case 'checking':
      return { ...view, title: 'Checking for updates…', busy: true };
    case 'available':
      return { ...view, title: `Quorin${version(state)} is available`, detail: String(state.notes ?? ''), action: { label: 'Download', message: MESSAGE.updateDownload } };
    case 'current':
      return { ...view, title: 'Quorin is up to date', detail: version(state) ? `You have version${version(state)}.` : '', action: check };
    case 'error': {
      // A release still staged after a failed install is installed again; a
      // check would return at once.
      const action = typeof state.staged === 'string'
        ? { label: 'Restart now', message: MESSAGE.updateInstall }
        : { label: 'Try again', message: MESSAGE.updateCheck };
      return { ...view, title: 'The update didn’t work', detail: String(state.message ?? ''), action };
    }
    case 'downloading': {
      const progress = Number.isFinite(state.progress) ? Math.min(Math.max(state.progress, 0), 1) : 0;
      return { ...view, title: `Downloading${version(state)}… ${Math.round(progress * 100)} %`, progress, busy: true };
    }
    case 'verifying':
      return { ...view, title: `Verifying${version(state)}…`, busy: true };
    case 'ready':
      return { ...view, title: `Quorin${version(state)} is ready`, detail: 'Restart to finish the update.', action: { label: 'Restart now', message: MESSAGE.updateInstall } };
    case 'restarting':
      return { ...view, title: 'Restarting…', busy: true };
    default:
      return { ...view, phase: 'idle', title: 'Updates', action: check };
  }
}

export function sharedText({ ok, share, message }) {
  if (!ok) return { tone: 'error', text: message || 'That didn’t work.' };
  if (share === 'save') return { tone: 'ok', text: 'Saved to your Downloads folder.' };
  if (share === 'x') return { tone: 'ok', text: 'Copied. Paste the picture into your post.' };
  return { tone: 'ok', text: 'Copied to the clipboard.' };
}

// "just now", "5 min ago", "3 h ago", or a date; "never" for 0.
export function lastCheckText(seconds, nowMs = Date.now()) {
  if (!Number.isFinite(seconds) || seconds <= 0) return 'never';
  const ago = Math.max(0, nowMs / 1000 - seconds);
  if (ago < 60) return 'just now';
  if (ago < 3600) return `${Math.floor(ago / 60)} min ago`;
  if (ago < 86400) return `${Math.floor(ago / 3600)} h ago`;
  return new Date(seconds * 1000).toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

export function compactNumber(n) {
  if (!Number.isFinite(n)) return '0';
  if (n < 1000) return String(Math.round(n));
  if (n < 1e6) return `${(n / 1000).toFixed(n < 10_000 ? 1 : 0).replace(/\.0$/, '')}k`;
  return `${(n / 1e6).toFixed(1).replace(/\.0$/, '')}M`;
}

// Today's usage in the few words the pouch has room for.
export function usageLine(today) {
  if (!today?.messages) return 'No messages yet today';
  return `${compactNumber(today.messages)} today · ${compactNumber(today.tokensIn + today.tokensOut)} tokens`;
}

export function callTimeText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
