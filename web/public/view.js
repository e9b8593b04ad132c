// Connects the DOM to the core: renders its state (batched to once per
// task), turns clicks and keys into intents, and reports typing, hover and
// the cursor the pointer should show.

import { icon } from './icons.js';
import { renderPouch } from './view-pouch.js';
import { paintAvatar, renderChatSide } from './view-chat.js';
import { renderCall, renderLevels } from './view-call.js';
import { createSettingsView } from './view-settings.js';
import { setText } from './dom.js';

const TEXT_FIELDS = 'textarea, input:not([type]), input[type=text], input[type=password], input[type=search]';
const CLICKABLE = 'button:not(:disabled), a[href], select, label, summary, [role=button], [role=option], [role=switch], [role=radio]';

function cursorKind(target) {
  if (!target?.closest) return 'default';
  if (target.closest(TEXT_FIELDS)) return 'text';
  return target.closest(CLICKABLE) ? 'pointer' : 'default';
}

export function mountView(doc, core) {
  const $ = (id) => doc.getElementById(id);
  const el = {
    root: doc.documentElement,
    pouch: $('notch-pouch'), pouchAvatar: $('pouch-avatar'), pouchName: $('pouch-name'), pouchSub: $('pouch-sub'), pouchPeek: $('pouch-peek'),
    panel: $('panel'), botButton: $('bot-button'), headAvatar: $('head-avatar'), headName: $('head-name'), headSub: $('head-sub'),
    callButton: $('call-button'), settingsButton: $('settings-button'), closeButton: $('close-button'),
    roster: $('roster'), chat: $('chat'), banner: $('banner'), bannerText: $('banner-text'), bannerClose: $('banner-close'),
    call: $('call'), callAvatar: $('call-avatar'), callTitle: $('call-title'), callCaption: $('call-caption'), callLines: $('call-lines'),
    muteButton: $('mute-button'), hangupButton: $('hangup-button'), skipButton: $('skip-button'),
    composer: $('composer'), chips: $('chips'), input: $('input'), sendButton: $('send-button'), captureButton: $('capture-button'),
    picker: $('picker'), pickerInput: $('picker-input'), pickerList: $('picker-list'), settings: $('settings'),
  };
  for (const slot of doc.querySelectorAll('[data-icon]')) slot.append(icon(slot.dataset.icon, slot.classList.contains('round-button') ? 20 : 18));
  const settingsView = createSettingsView(el.settings, core);
  const state = core.state;
  let dismissedError = '';
  let clock = null;

  const selected = () => state.bots.find((b) => b.id === state.selectedBotId) ?? null;

  function render() {
    const bot = selected();
    doc.body.dataset.open = String(state.open);
    // Nothing hidden keeps the keyboard focus.
    if (!state.open && el.panel.contains(doc.activeElement)) doc.activeElement.blur();
    el.panel.inert = !state.open;
    renderPouch(el, state, bot);
    paintAvatar(el.headAvatar, bot);
    setText(el.headName, bot?.name ?? 'Quorin');
    setText(el.headSub, bot?.subtitle ?? '');
    renderChatSide(el, state, core, bot);
    renderCall(el, state, bot);
    const error = state.call.phase === 'idle' ? state.call.error : '';
    el.banner.hidden = !error || error === dismissedError;
    setText(el.bannerText, error);
    el.settings.hidden = state.screen !== 'settings';
    el.settingsButton.setAttribute('aria-pressed', String(state.screen === 'settings'));
    if (state.screen === 'settings') settingsView.render(state);
    // The call clock ticks only while a call is live.
    if (state.call.phase === 'live' && !clock) clock = setInterval(render, 1000);
    if (state.call.phase !== 'live' && clock) { clearInterval(clock); clock = null; }
  }

  let scheduled = false;
  core.subscribe((kind) => {
    if (kind === 'levels') return renderLevels(el, state.call);
    if (kind === 'focus') return queueMicrotask(focusWanted);
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => { scheduled = false; render(); });
  });

  function focusWanted() {
    if (!state.open) return;
    if (state.picker) el.pickerInput.focus();
    else if (state.screen === 'settings') settingsView.focusFirst();
    else if (state.call.phase !== 'idle') el.hangupButton.focus();
    else el.input.focus();
  }

  // --- pouch ----------------------------------------------------------------
  el.pouch.addEventListener('click', () => core.open());
  el.pouch.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); core.open(); }
  });
  // The app sets data-hover from its own pointer tracking; in a plain browser
  // the pointer events do it.
  el.pouch.addEventListener('pointerenter', () => { el.pouch.dataset.hover = 'true'; });
  el.pouch.addEventListener('pointerleave', () => { el.pouch.dataset.hover = 'false'; });
  new MutationObserver(() => core.setHover(el.pouch.dataset.hover === 'true'))
    .observe(el.pouch, { attributes: true, attributeFilter: ['data-hover'] });

  // --- head -------------------------------------------------------------------
  el.botButton.addEventListener('click', () => (state.picker ? core.closePicker() : core.openPicker()));
  el.callButton.addEventListener('click', () => core.toggleCall());
  el.settingsButton.addEventListener('click', () => (state.screen === 'settings' ? core.closeSettings() : core.openSettings()));
  el.closeButton.addEventListener('click', () => core.close());
  el.bannerClose.addEventListener('click', () => { dismissedError = state.call.error; render(); });

  // --- composer -------------------------------------------------------------
  const fitInput = () => {
    el.input.style.height = 'auto';
    el.input.style.height = `${Math.min(el.input.scrollHeight, 112)}px`;
  };
  el.input.addEventListener('input', fitInput);
  el.input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      el.composer.requestSubmit();
    }
  });
  el.composer.addEventListener('submit', (event) => {
    event.preventDefault();
    if (state.streaming[state.selectedBotId]) {
      core.stopReply();
      return;
    }
    const words = el.input.value;
    core.send(words).then((sent) => {
      if (sent && el.input.value === words) {
        el.input.value = '';
        fitInput();
      }
    });
  });
  el.captureButton.addEventListener('click', () => core.captureRegion());

  // --- call -----------------------------------------------------------------
  el.muteButton.addEventListener('click', () => core.setMuted(!state.call.muted));
  el.hangupButton.addEventListener('click', () => core.toggleCall());
  el.skipButton.addEventListener('click', () => core.skipReply());

  // --- picker ---------------------------------------------------------------
  el.pickerInput.addEventListener('input', () => core.setPickerFilter(el.pickerInput.value));
  el.pickerInput.addEventListener('keydown', (event) => {
    const moves = { ArrowDown: 1, ArrowUp: -1 };
    if (moves[event.key]) { event.preventDefault(); core.movePicker(moves[event.key]); }
    else if (event.key === 'Enter') { event.preventDefault(); core.choosePicked(); }
  });

  // --- keyboard (keys the app does not take as hot keys reach the page) -------
  doc.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    const command = event.ctrlKey || event.metaKey;
    if (event.key === 'Escape') { event.preventDefault(); core.escape(); }
    else if (command && event.key.toLowerCase() === 'k' && state.open) { event.preventDefault(); core.openPicker(); }
    else if (state.open && !state.typing && !state.picker && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
      if (doc.activeElement?.closest?.('[role=radiogroup], select')) return;
      event.preventDefault();
      core.cycleBot(event.key === 'ArrowLeft' ? -1 : 1);
    }
  });

  // --- typing, keyboard focus and cursor --------------------------------------
  const isTextField = (node) => Boolean(node?.matches?.(TEXT_FIELDS));
  doc.addEventListener('focusin', (event) => {
    if (isTextField(event.target) && !state.typing) core.requestKeyWindow();
    core.setTyping(isTextField(event.target));
  });
  doc.addEventListener('focusout', (event) => {
    if (!isTextField(event.relatedTarget)) core.setTyping(false);
  });
  doc.addEventListener('pointerover', (event) => core.setCursor(cursorKind(event.target)));

  render();

  return {
    render,
    // The app's report of the pointer over the expanded panel.
    cursorMove(x, y) {
      if (!state.open) return;
      core.setCursor(cursorKind(doc.elementFromPoint(x, y)));
    },
  };
}
