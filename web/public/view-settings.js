// The settings screen. Every control shows the app's last "settings" answer
// and sends one "settingsSet" per change; it never shows a value the app
// has not confirmed.

import { h, setText } from './dom.js';
import { recordedShortcut } from './shortcut-keys.js';
import { icon } from './icons.js';
import { elevenKeyText, lastCheckText, sharedText, updateView } from './texts.js';
import { CARD, drawUsageCard, shareText } from './usage-card.js';

let rowIds = 0;

export function createSettingsView(root, core) {
  const updaters = [];
  const bind = (fn) => updaters.push(fn);
  const settingOf = (state, key) => state.settings?.[key];

  function row(label, description, control, extra = null) {
    const id = `setting-${++rowIds}`;
    control.setAttribute('aria-labelledby', id);
    return h('div', { class: 'row' },
      h('div', { class: 'row-text' },
        h('span', { class: 'row-label', id, text: label }),
        description ? h('span', { class: 'row-description', text: description }) : null,
        extra),
      control);
  }

  // `locked(state)` keeps the switch from being changed.
  function toggle(key, label, description, locked = () => false) {
    const button = h('button', { type: 'button', role: 'switch', class: 'switch', 'aria-checked': 'false' }, h('span', { class: 'knob' }));
    button.addEventListener('click', () => core.changeSetting(key, button.getAttribute('aria-checked') !== 'true'));
    bind((state) => {
      button.setAttribute('aria-checked', String(settingOf(state, key) === true));
      button.setAttribute('aria-busy', String(state.pendingSettings.has(key)));
      button.disabled = !state.settings || locked(state);
    });
    return row(label, description, button);
  }

  // normalize(value) maps a stored value to one of the options.
  function choice(key, label, description, options, normalize) {
    const group = h('div', { role: 'radiogroup', class: 'segmented' });
    const buttons = options.map(([value, text]) => {
      const button = h('button', { type: 'button', role: 'radio', 'aria-checked': 'false', text });
      button.addEventListener('click', () => core.changeSetting(key, value));
      group.append(button);
      return [value, button];
    });
    bind((state) => {
      const current = normalize(settingOf(state, key));
      for (const [value, button] of buttons) {
        button.setAttribute('aria-checked', String(state.settings !== null && value === current));
        button.disabled = !state.settings;
      }
      group.setAttribute('aria-busy', String(state.pendingSettings.has(key)));
    });
    return row(label, description, group);
  }

  function defaultBotRow() {
    const select = h('select', { class: 'select' });
    select.addEventListener('change', () => core.changeSetting('defaultBot', select.value));
    let optionsKey = '';
    bind((state) => {
      const stored = typeof settingOf(state, 'defaultBot') === 'string' ? settingOf(state, 'defaultBot') : '';
      const options = [['', 'The first in the roster'], ...state.bots.map((b) => [b.id, b.name])];
      if (stored && !state.bots.some((b) => b.id === stored)) options.push([stored, `${stored} (not in the roster)`]);
      const key = JSON.stringify(options);
      if (key !== optionsKey) {
        optionsKey = key;
        select.replaceChildren(...options.map(([value, text]) => h('option', { value, text })));
      }
      select.value = stored;
      select.disabled = !state.settings;
    });
    return row('Bot to start with', 'Selected when Quorin starts.', select);
  }

  function loginRow() {
    const line = h('span', { class: 'row-description approval' });
    const openItems = h('button', { type: 'button', class: 'text-button', text: 'Open Login Items' });
    openItems.addEventListener('click', () => core.openLoginItems());
    const extra = h('span', { class: 'approval-line' }, line, openItems);
    bind((state) => {
      const waiting = settingOf(state, 'launchNeedsApproval') === true;
      extra.hidden = !waiting;
      setText(line, waiting ? 'Waiting for your approval in Login Items.' : '');
    });
    const control = toggle('launchAtLogin', 'Open at login', 'Start Quorin when you log in.');
    control.querySelector('.row-text').append(extra);
    return control;
  }

  function keyRows() {
    const stored = h('span', { class: 'key-hint' });
    const remove = h('button', { type: 'button', class: 'text-button', text: 'Remove' });
    remove.addEventListener('click', () => core.removeElevenKey());
    const input = h('input', { type: 'password', class: 'field', placeholder: 'Paste an ElevenLabs API key', 'aria-label': 'ElevenLabs API key', spellcheck: 'false', autocomplete: 'off' });
    const save = h('button', { type: 'submit', class: 'small-button', text: 'Save key', disabled: true });
    input.addEventListener('input', () => { save.disabled = input.value.trim() === ''; });
    const form = h('form', { class: 'key-form' }, input, save);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (!input.value.trim()) return;
      core.saveElevenKey(input.value);
      input.value = '';
      save.disabled = true;
    });
    const status = h('p', { class: 'status', role: 'status' });
    bind((state) => {
      const hint = typeof settingOf(state, 'elevenKey') === 'string' ? settingOf(state, 'elevenKey') : '';
      setText(stored, hint ? `Stored key ${hint}` : 'No key stored.');
      remove.hidden = !hint;
      input.disabled = !state.hasHost;
      const shown = state.elevenKey ? elevenKeyText(state.elevenKey) : null;
      status.hidden = !shown;
      status.dataset.tone = shown?.tone ?? '';
      setText(status, shown?.text ?? '');
    });
    return h('div', { class: 'key-block' },
      h('div', { class: 'key-line' }, stored, remove),
      form,
      status,
      h('p', { class: 'fine', text: 'The key stays in your keyring; the page only ever gets single-use tokens.' }));
  }

  // The key in effect and a button that records a new one: the next key
  // pressed with its modifiers; Escape cancels, Backspace clears.
  function shortcutRow(key, label, description) {
    const button = h('button', { type: 'button', class: 'small-button shortcut' });
    button.addEventListener('click', () => (current?.recording === key ? core.stopRecording() : core.recordShortcut(key)));
    bind((state) => {
      const shown = settingOf(state, `${key}Label`);
      const recording = state.recording === key;
      setText(button, recording ? 'Press keys…' : (typeof shown === 'string' && shown) || 'None');
      button.setAttribute('aria-pressed', String(recording));
      button.setAttribute('aria-busy', String(state.pendingSettings.has(key)));
      button.disabled = !state.settings || !state.hasHost;
    });
    return row(label, description, button);
  }

  let current = null;
  bind((state) => { current = state; });
  root.ownerDocument.addEventListener('keydown', (event) => {
    const key = current?.recording;
    if (!key) return;
    const recorded = recordedShortcut(event);
    if (!recorded) return;
    event.preventDefault();
    event.stopPropagation();
    core.stopRecording();
    if (!recorded.cancel) core.changeSetting(key, recorded.accelerator);
  }, true);

  function commandLine() {
    const line = h('p', { class: 'fine' });
    bind((state) => {
      const command = settingOf(state, 'toggleCommand');
      line.hidden = typeof command !== 'string' || !command;
      setText(line, `To open Quorin with a key of the desktop's own, bind: ${command ?? ''}`);
    });
    return line;
  }

  function shortcutNotice() {
    const line = h('p', { class: 'notice' });
    bind((state) => {
      const notice = settingOf(state, 'shortcutNotice');
      line.hidden = typeof notice !== 'string' || !notice;
      setText(line, typeof notice === 'string' ? notice : '');
    });
    return line;
  }

  function updateCard() {
    const title = h('p', { class: 'update-title' });
    const detail = h('p', { class: 'update-detail' });
    const bar = h('div', { class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100' }, h('span'));
    const action = h('button', { type: 'button', class: 'small-button' });
    action.addEventListener('click', () => core.updateAction(action.dataset.message));
    const last = h('p', { class: 'fine' });
    bind((state) => {
      // A copy the package manager looks after says so instead of offering checks.
      const packageNote = settingOf(state, 'updateNote');
      const view = typeof packageNote === 'string' && packageNote
        ? { ...updateView(null), detail: packageNote, action: null }
        : updateView(state.update);
      setText(title, view.title);
      setText(detail, view.detail);
      detail.hidden = !view.detail;
      bar.hidden = view.progress === null;
      bar.setAttribute('aria-valuenow', String(Math.round((view.progress ?? 0) * 100)));
      bar.firstChild.style.setProperty('--progress', String(view.progress ?? 0));
      action.hidden = !view.action;
      action.disabled = !state.hasHost;
      if (view.action) {
        setText(action, view.action.label);
        action.dataset.message = view.action.message;
      }
      title.parentElement.dataset.phase = view.phase;
      title.parentElement.dataset.busy = String(view.busy);
      const lastCheck = settingOf(state, 'lastCheck');
      setText(last, state.settings ? `Last checked ${lastCheckText(lastCheck)}.` : '');
    });
    return h('div', { class: 'update-card' }, title, detail, bar, h('div', { class: 'update-actions' }, action, last));
  }

  function usageCard() {
    const canvas = h('canvas', { class: 'usage-canvas', width: CARD.width, height: CARD.height, role: 'img', 'aria-label': 'Your usage card' });
    const status = h('p', { class: 'status', role: 'status' });
    let drawn = '';
    let current = null;
    const act = (action) => {
      const png = canvas.toDataURL('image/png').split(',')[1];
      core.share(action, png, shareText(current.usage, current.bots));
    };
    const buttons = [['save', 'download', 'Save'], ['copy', 'copy', 'Copy'], ['x', 'share', 'Post']].map(([action, iconName, label]) => {
      const button = h('button', { type: 'button', class: 'small-button', title: `${label} the card` }, icon(iconName, 15), h('span', { text: label }));
      button.addEventListener('click', () => act(action));
      return button;
    });
    bind((state) => {
      current = state;
      const key = JSON.stringify([state.usage, state.bots.map((b) => [b.id, b.name])]);
      if (state.screen === 'settings' && key !== drawn) {
        drawn = key;
        drawUsageCard(canvas.getContext('2d'), state.usage, state.bots);
      }
      for (const b of buttons) b.disabled = !state.hasHost || Boolean(state.share?.pending);
      const shown = state.share && !state.share.pending ? sharedText(state.share) : null;
      status.hidden = !shown;
      status.dataset.tone = shown?.tone ?? '';
      setText(status, shown?.text ?? '');
    });
    return h('div', { class: 'usage-block' }, canvas, h('div', { class: 'button-row' }, buttons), status);
  }

  function aboutRows() {
    const versionLine = h('p', { class: 'about-line' });
    const screensLine = h('p', { class: 'fine' });
    const quit = h('button', { type: 'button', class: 'small-button danger' }, icon('power', 15), h('span', { text: 'Quit Quorin' }));
    quit.addEventListener('click', () => core.quit());
    bind((state) => {
      const s = state.settings;
      setText(versionLine, s ? `Quorin ${s.version ?? '-'} (build ${s.build ?? '-'}) · ${s.edition ?? 'release'} edition` : 'Quorin');
      const screens = Number.isInteger(s?.screens) ? `${s.screens} screen${s.screens === 1 ? '' : 's'}` : '';
      setText(screensLine, s ? `${screens}${s.hasBuiltin ? ', one with a camera notch' : ''}` : '');
      quit.disabled = !state.hasHost;
    });
    return h('div', { class: 'about' }, h('div', {}, versionLine, screensLine), quit);
  }

  const back = h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Back to the chat', title: 'Back (Esc)' }, icon('back'));
  back.addEventListener('click', () => core.closeSettings());
  const hostNotice = h('p', { class: 'notice', text: 'Settings are kept by the Quorin app. Open Quorin from its pouch to change them.' });
  const note = h('p', { class: 'notice note', role: 'alert' });
  bind((state) => {
    hostNotice.hidden = state.hasHost;
    note.hidden = !state.note;
    setText(note, state.note);
  });

  const section = (title, ...children) => h('section', { class: 'group' }, h('h3', { text: title }), ...children);
  const scroller = h('div', { class: 'settings-scroll' },
    hostNotice,
    note,
    section('General',
      toggle('sounds', 'Sounds', 'Quiet sounds for opening, closing, sending and replies.'),
      toggle('replyPeek', 'Reply peek', 'Show the start of a reply in the pouch.'),
      choice('usageRazod', 'Usage in the pouch', null, [['off', 'Off'], ['hover', 'On hover'], ['always', 'Always']],
        (v) => (v === 'hover' || v === 'always' ? v : 'off')),
      choice('display', 'Screen', 'Where the pouch hangs.', [['mouse', 'With the pointer'], ['builtin', 'Built-in display']],
        (v) => (v === 'builtin' ? 'builtin' : 'mouse')),
      choice('placement', 'Placement', 'Below a bar along the top of the screen, or on the edge above it.',
        [['edge', 'Top edge'], ['belowBar', 'Below the top bar']],
        (v) => (v === 'belowBar' ? 'belowBar' : 'edge')),
      defaultBotRow(),
      loginRow()),
    section('Shortcuts',
      shortcutNotice(),
      shortcutRow('toggleShortcut', 'Open and close', 'Works from any application.'),
      shortcutRow('callShortcut', 'Voice call', 'Starts or ends a call with the current bot.'),
      commandLine()),
    section('Voice',
      choice('voiceProvider', 'Voice', 'The echo voice works offline.', [['grok', 'Offline echo'], ['elevenlabs', 'ElevenLabs']],
        (v) => (v === 'elevenlabs' ? 'elevenlabs' : 'grok')),
      keyRows()),
    section('Updates',
      toggle('autoUpdate', 'Automatic updates', 'Look for new versions every half hour.',
        (state) => Boolean(settingOf(state, 'updateNote'))),
      updateCard()),
    section('Usage', usageCard()),
    section('About', aboutRows()));

  root.append(h('header', { class: 'settings-head' }, back, h('h2', { text: 'Settings' })), scroller);

  return {
    render(state) {
      for (const update of updaters) update(state);
    },
    focusFirst() { back.focus(); },
  };
}
