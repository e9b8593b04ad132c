// The collapsed pouch: current bot, a short status or today's usage, call
// and unread badges, and the reply peek.

import { pouchSize } from './layout.js';
import { setText } from './dom.js';
import { usageLine } from './texts.js';
import { paintAvatar } from './view-chat.js';

function subtitle(state, bot) {
  const { phase, muted } = state.call;
  if (phase === 'connecting') return 'Calling…';
  if (phase === 'live') return muted ? 'On a call · muted' : 'On a call';
  const usage = state.settings?.usageRazod;
  if (usage === 'always' || (usage === 'hover' && state.hover)) return usageLine(state.usage?.today);
  if (state.streaming[bot?.id]) return 'Writing…';
  return bot?.subtitle || 'Ready';
}

export function renderPouch(el, state, bot) {
  const pouch = el.pouch;
  // On the root, so that the panel can grow out of the pouch's shape.
  const { width, height, notchHeight } = pouchSize(state.geometry);
  el.root.style.setProperty('--pouch-w', `${width}px`);
  el.root.style.setProperty('--pouch-h', `${height}px`);
  el.root.style.setProperty('--notch-h', `${notchHeight}px`);
  pouch.dataset.open = String(state.open);
  pouch.dataset.call = state.call.phase;
  pouch.dataset.unread = String(state.unread);
  pouch.dataset.peek = String(state.peek !== null);
  pouch.setAttribute('aria-expanded', String(state.open));
  pouch.setAttribute('aria-label', state.peek ? `Open Quorin: ${state.peek.name} replied` : 'Open Quorin');
  pouch.tabIndex = state.open ? -1 : 0;
  paintAvatar(el.pouchAvatar, bot);
  setText(el.pouchName, bot?.name ?? 'Quorin');
  setText(el.pouchSub, subtitle(state, bot));
  setText(el.pouchPeek, state.peek?.text ?? '');
}
