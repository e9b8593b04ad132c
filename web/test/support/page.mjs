// The page's core with stand-ins for the app, the server and the speakers,
// for tests that run in Node without a browser.

import { createCore } from '../../public/core.js';

export const BOTS = [
  { id: 'chief', name: 'Chief', subtitle: 'Echoes what you say', color: '#7ee0b5', kind: 'offline' },
  { id: 'tally', name: 'Tally', subtitle: 'Counts words', color: '#8ab4ff', kind: 'offline' },
  { id: 'llama', name: 'Llama', subtitle: 'llama3 on this machine', color: '#ffb86b', kind: 'local' },
];

export const TODAY = { date: '2025-06-02', messages: 3, replies: 3, tokensIn: 40, tokensOut: 60 };
export const USAGE = { today: TODAY, days: [{ date: '2025-06-01', messages: 1, replies: 1, tokensIn: 4, tokensOut: 6 }, TODAY], bots: { chief: 4 } };

// A WebSocket stand-in that records what is sent; tests call open(),
// receive() and close() to play the other side.
export class FakeSocket {
  static all = [];
  constructor(url) {
    this.url = url;
    this.sent = [];
    this.readyState = 0;
    FakeSocket.all.push(this);
  }
  send(data) { this.sent.push(JSON.parse(data)); }
  close() { this.readyState = 3; this.closed = true; }
  open() { this.readyState = 1; this.onopen?.(); }
  receive(message) { this.onmessage?.({ data: JSON.stringify(message) }); }
  drop() { this.readyState = 3; this.onclose?.(); }
}

// chat(body, { onDelta }) answers like the server's echo unless replaced.
export function echoChat(body, { onDelta }) {
  onDelta(body.messages.at(-1).content);
  return Promise.resolve({ usage: { tokensIn: 1, tokensOut: 1 }, today: { ...TODAY, messages: TODAY.messages + 1 } });
}

export async function startCore({ bots = BOTS, chat = echoChat, roster, hasHost = true } = {}) {
  const posted = [];
  const played = [];
  const chats = [];
  const api = {
    roster: roster ?? (async () => ({ source: 'default', bots })),
    usage: async () => structuredClone(USAGE),
    chat: (body, options) => { chats.push(body); return chat(body, options); },
  };
  FakeSocket.all = [];
  const core = createCore({ post: (m) => posted.push(m), api, sounds: { play: (n) => played.push(n) }, hasHost, WebSocket: FakeSocket });
  await core.start();
  return {
    core,
    state: core.state,
    posted,
    played,
    chats,
    // The posts of one type (all when omitted), removing every post read.
    take(type) {
      const all = posted.splice(0);
      return type ? all.filter((m) => m.type === type) : all;
    },
    lastHitRect: () => posted.filter((m) => m.type === 'hitRect').at(-1),
  };
}

export const settingsWith = (fields) => ({
  voiceProvider: 'grok', elevenKey: '', sounds: true, replyPeek: true, display: 'mouse', defaultBot: '',
  autoUpdate: true, usageRazod: 'off', launchAtLogin: false, launchNeedsApproval: false, version: '1.4.0',
  build: '212', hasBuiltin: false, screens: 1, edition: 'release', update: { phase: 'idle' }, lastCheck: 0,
  ...fields,
});

// Waits for the promises the core started (roster, chat replies) to settle.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
