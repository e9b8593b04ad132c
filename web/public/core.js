// The page's state and logic, free of the DOM: the panel and its layers
// (picker, settings), the roster and selection, the chats, attachments,
// settings, updates, usage and the voice call. It talks to the app through
// `post` and to the local server through `api`; the view renders `state`
// and calls the intents below.

import { interactiveRect } from './layout.js';
import { createCall } from './call.js';
import { COMMAND, MESSAGE } from './bridge.js';

const PEEK_MS = 7000;
const PEEK_LINGER_MS = 2000;
const MAX_ATTACHMENTS = 20;
const HISTORY_MESSAGES = 20;

const SETTING_KEYS = ['voiceProvider', 'sounds', 'replyPeek', 'display', 'defaultBot', 'autoUpdate', 'usageRazod', 'launchAtLogin',
  'placement', 'toggleShortcut', 'callShortcut'];
const SHORTCUT_KEYS = ['toggleShortcut', 'callShortcut'];
const ELEVEN_KEY_STATES = ['verifying', 'valid', 'storage', 'error', 'invalid', 'permission', 'network', 'removed'];
const UPDATE_MESSAGES = [MESSAGE.updateCheck, MESSAGE.updateDownload, MESSAGE.updateInstall];
const SHARE_ACTIONS = ['save', 'copy', 'x'];

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value) => (typeof value === 'string' ? value : '');

export function createCore({ post, api, sounds = { play() {} }, hasHost = true, WebSocket = globalThis.WebSocket }) {
  const state = {
    hasHost,
    open: false,
    screen: 'chat', // or "settings"
    picker: null, // { filter, index } while the picker is open
    typing: false,
    hover: false,
    geometry: { razodWidth: 185, razodHeight: 32, hasHardwareRazod: false },
    bots: [],
    rosterNotice: '',
    rosterError: '',
    selectedBotId: '',
    chats: {}, // bot id → messages
    streaming: {}, // bot id → AbortController of the reply being written
    attachments: [],
    capturing: false,
    peek: null, // { botId, name, text } while the pouch shows a reply
    unread: false,
    settings: null, // the app's last "settings" answer
    note: '',
    pendingSettings: new Set(),
    recording: null, // the shortcut setting being recorded
    elevenKey: null, // { state, code }
    update: { phase: 'idle' },
    usage: null,
    share: null, // { pending } or { ok, share, message }
    callLines: [], // ElevenLabs calls: what was said and answered
    call: null,
  };
  const listeners = new Set();
  let userChoseBot = false;
  let nextId = 1;
  let sentHitRect = '';
  let sentRoster = '';
  let sentCursor = 'default';
  let peekTimer = null;
  let peekDone = false;
  let batching = 0;
  const focusRequests = [];

  const notify = (kind) => { for (const fn of listeners) fn(kind); };

  function changed() {
    if (batching) return;
    emitHitRect();
    notify('state');
  }

  // Runs `fn` as one change: the app hears about its end state only, and
  // focus requests come after the hitRect that opens the panel.
  function batch(fn) {
    batching += 1;
    try {
      fn();
    } finally {
      batching -= 1;
      changed();
      if (!batching) for (const message of focusRequests.splice(0)) post(message);
    }
  }

  function askForFocus(type) {
    if (batching) focusRequests.push({ type });
    else post({ type });
  }

  const call = createCall({
    post,
    WebSocket,
    provider: () => text(state.settings?.voiceProvider),
    onChange: (kind) => (kind === 'levels' ? notify('levels') : changed()),
    onTranscript: (words) => {
      addCallLine('you', words);
      sendMessage(words, { fromCall: true });
    },
  });
  state.call = call.state;

  // --- what the app is told -------------------------------------------

  const selectedBot = () => state.bots.find((b) => b.id === state.selectedBotId) ?? null;

  function emitHitRect() {
    const rect = interactiveRect(state);
    const message = {
      type: MESSAGE.hitRect,
      ...rect,
      isOpen: state.open,
      isTyping: state.open && (state.typing || Boolean(state.recording)),
      botName: selectedBot()?.name ?? '',
      callPhase: call.state.phase,
    };
    const key = JSON.stringify(message);
    if (key === sentHitRect) return;
    sentHitRect = key;
    post(message);
  }

  function emitRoster() {
    const message = {
      type: MESSAGE.rosterLoaded,
      bots: state.bots.map(({ id, name, subtitle }) => ({ id, name, subtitle })),
      selectedBotId: state.selectedBotId,
    };
    const key = JSON.stringify(message);
    if (key === sentRoster) return;
    sentRoster = key;
    post(message);
  }

  function setCursor(kind) {
    const wanted = kind === 'text' || kind === 'pointer' ? kind : 'default';
    if (wanted === sentCursor) return;
    sentCursor = wanted;
    post({ type: MESSAGE.cursor, kind: wanted });
  }

  // --- panel and layers ------------------------------------------------

  function open() {
    if (state.open) return;
    state.open = true;
    state.unread = false;
    hidePeek(true);
    sounds.play('open');
    changed();
    askForFocus('focusInput');
    notify('focus');
  }

  function close() {
    if (!state.open) return;
    Object.assign(state, { open: false, picker: null, screen: 'chat', typing: false, recording: null });
    sounds.play('close');
    changed();
  }

  // The innermost layer closes first: picker, settings, then the panel.
  function escape() {
    if (state.recording) stopRecording();
    else if (state.picker) closePicker();
    else if (state.screen === 'settings') closeSettings();
    else close();
  }

  function pickerMatches() {
    const filter = (state.picker?.filter ?? '').trim().toLowerCase();
    if (!filter) return state.bots;
    const score = (bot) => {
      const name = bot.name.toLowerCase();
      if (name.startsWith(filter)) return 0;
      if (name.includes(filter)) return 1;
      return `${bot.id} ${bot.subtitle}`.toLowerCase().includes(filter) ? 2 : -1;
    };
    return state.bots
      .map((bot) => [score(bot), bot])
      .filter(([s]) => s >= 0)
      .sort((a, b) => a[0] - b[0])
      .map(([, bot]) => bot);
  }

  function openPicker() {
    if (!state.open) open();
    const index = Math.max(0, state.bots.findIndex((b) => b.id === state.selectedBotId));
    state.picker = { filter: '', index };
    changed();
    askForFocus('keyWindow');
    notify('focus');
  }

  function closePicker() {
    if (!state.picker) return;
    state.picker = null;
    changed();
    notify('focus');
  }

  function setPickerFilter(filter) {
    if (!state.picker) return;
    state.picker = { filter: String(filter), index: 0 };
    changed();
  }

  function movePicker(delta) {
    const count = pickerMatches().length;
    if (!state.picker || count === 0) return;
    state.picker.index = (state.picker.index + delta + count) % count;
    changed();
  }

  function choosePicked() {
    const bot = pickerMatches()[state.picker?.index ?? 0];
    if (bot) selectBot(bot.id);
  }

  function openSettings() {
    if (!state.open) open();
    state.screen = 'settings';
    state.picker = null;
    state.share = null;
    changed();
    post({ type: MESSAGE.settingsGet });
    loadUsage();
  }

  function closeSettings() {
    if (state.screen !== 'settings') return;
    state.screen = 'chat';
    state.recording = null;
    changed();
    notify('focus');
  }

  // --- roster and selection ---------------------------------------------

  function selectBot(id, byUser = true) {
    if (!state.bots.some((b) => b.id === id)) return;
    userChoseBot ||= byUser;
    state.selectedBotId = id;
    const pickerWasOpen = state.picker !== null;
    state.picker = null;
    emitRoster();
    changed();
    if (pickerWasOpen) notify('focus');
  }

  function cycleBot(step) {
    const count = state.bots.length;
    if (count < 2) return;
    const at = state.bots.findIndex((b) => b.id === state.selectedBotId);
    selectBot(state.bots[(at + step + count) % count].id);
  }

  // Without a choice of the user's, the default bot of the settings wins.
  function pickInitialBot() {
    const preferred = text(state.settings?.defaultBot);
    const has = (id) => state.bots.some((b) => b.id === id);
    if (!userChoseBot && preferred && has(preferred)) state.selectedBotId = preferred;
    else if (!has(state.selectedBotId)) state.selectedBotId = state.bots[0]?.id ?? '';
  }

  async function loadRoster() {
    try {
      const answer = await api.roster();
      state.bots = (Array.isArray(answer?.bots) ? answer.bots : [])
        .filter((b) => isObject(b) && typeof b.id === 'string' && typeof b.name === 'string')
        .map((b) => ({ id: b.id, name: b.name, subtitle: text(b.subtitle), color: text(b.color), kind: text(b.kind) }));
      state.rosterNotice = text(answer?.notice);
      state.rosterError = '';
      pickInitialBot();
    } catch (err) {
      state.rosterError = err.message;
    }
    emitRoster();
    changed();
  }

  // --- chat ----------------------------------------------------------------

  const chatOf = (botId) => (state.chats[botId] ??= []);

  function addCallLine(who, words) {
    state.callLines = [...state.callLines, { id: nextId++, who, text: words }].slice(-4);
  }

  function replyPeekOn() {
    return state.settings ? state.settings.replyPeek !== false : true;
  }

  function showPeek(bot, reply) {
    if (state.open) return;
    state.unread = true;
    if (!replyPeekOn()) return;
    clearTimeout(peekTimer);
    peekDone = false;
    state.peek = { botId: bot.id, name: bot.name, text: reply.replace(/\s+/g, ' ').trim().slice(0, 160) };
    peekTimer = setTimeout(() => hidePeek(false), PEEK_MS);
  }

  // A peek stays while the pointer rests on it, and goes a moment after.
  function hidePeek(now) {
    clearTimeout(peekTimer);
    peekTimer = null;
    if (!state.peek) return;
    if (!now && state.hover) {
      peekDone = true;
      return;
    }
    state.peek = null;
    changed();
  }

  async function sendMessage(words, { fromCall = false } = {}) {
    const bot = selectedBot();
    const ready = fromCall ? [] : state.attachments.filter((a) => a.path);
    if (!bot || state.streaming[bot.id] || (!words.trim() && ready.length === 0)) return false;
    const chat = chatOf(bot.id);
    const history = chat
      .filter((m) => m.status !== 'error' && m.text)
      .slice(-HISTORY_MESSAGES)
      .map((m) => ({ role: m.role, content: m.text }));
    chat.push({ id: nextId++, role: 'user', text: words, attachments: ready.map((a) => a.name), status: 'done' });
    const reply = { id: nextId++, role: 'assistant', text: '', status: 'streaming' };
    chat.push(reply);
    if (!fromCall) state.attachments = [];
    const controller = new AbortController();
    state.streaming[bot.id] = controller;
    sounds.play('send');
    changed();
    try {
      const result = await api.chat(
        {
          botId: bot.id,
          messages: [...history, { role: 'user', content: words }],
          attachments: ready.map(({ name, path }) => ({ name, path })),
        },
        { signal: controller.signal, onDelta: (piece) => { reply.text += piece; notify('state'); } },
      );
      reply.status = 'done';
      if (isObject(result?.today) && state.usage) {
        state.usage = { ...state.usage, today: result.today, days: [...state.usage.days.slice(0, -1), result.today] };
      }
      sounds.play('reply');
      if (fromCall) addCallLine('bot', reply.text);
      showPeek(bot, reply.text);
    } catch (err) {
      if (controller.signal.aborted) reply.status = 'stopped';
      else {
        reply.status = 'error';
        reply.error = err.message;
        if (fromCall) addCallLine('bot', err.message);
      }
    } finally {
      delete state.streaming[bot.id];
      changed();
    }
    return true;
  }

  function stopReply() {
    state.streaming[state.selectedBotId]?.abort();
  }

  // --- attachments ---------------------------------------------------------

  function addAttachment(name, path, error) {
    if (state.attachments.length >= MAX_ATTACHMENTS) return;
    state.attachments.push(path ? { id: nextId++, name, path } : { id: nextId++, name, error });
  }

  function attachPasted(files) {
    if (!Array.isArray(files)) return;
    for (const file of files) {
      if (!isObject(file) || typeof file.name !== 'string') continue;
      if (typeof file.path === 'string' && file.path) addAttachment(file.name, file.path);
      else addAttachment(file.name, null, text(file.error) || 'Couldn’t attach this file');
    }
    changed();
  }

  function removeAttachment(id) {
    state.attachments = state.attachments.filter((a) => a.id !== id);
    changed();
  }

  function captureRegion() {
    state.capturing = true;
    post({ type: MESSAGE.captureRegion });
    changed();
  }

  // --- settings, key, updates, usage ----------------------------------------

  function applySettings(data) {
    if (!isObject(data)) return;
    state.settings = { ...data };
    state.note = text(data.note);
    state.pendingSettings.clear();
    if (isObject(data.update) && typeof data.update.phase === 'string') state.update = { ...data.update };
    if (state.bots.length) {
      const before = state.selectedBotId;
      pickInitialBot();
      if (before !== state.selectedBotId) emitRoster();
    }
    changed();
  }

  // While a shortcut is recorded, the page counts as typing: the arrow keys
  // reach it instead of cycling the bots.
  function recordShortcut(key) {
    if (!SHORTCUT_KEYS.includes(key) || !state.settings) return;
    state.recording = key;
    changed();
  }

  function stopRecording() {
    state.recording = null;
    changed();
  }

  // The screen keeps showing the stored value until the app answers.
  function changeSetting(key, value) {
    if (!SETTING_KEYS.includes(key)) return;
    state.pendingSettings.add(key);
    post({ type: MESSAGE.settingsSet, key, value });
    changed();
  }

  async function loadUsage() {
    try {
      state.usage = await api.usage();
      changed();
    } catch {
      // The usage card keeps what it had; nothing else depends on it.
    }
  }

  function share(action, png, words) {
    if (!SHARE_ACTIONS.includes(action)) return;
    state.share = { pending: action };
    post({ type: MESSAGE.shareUsage, action, png, text: words });
    changed();
  }

  // --- commands from the app ----------------------------------------------

  const commands = {
    [COMMAND.toggleExpand]: () => (state.open ? close() : open()),
    [COMMAND.toggleVoiceCall]: () => {
      const starting = call.state.phase === 'idle';
      call.toggle();
      if (starting) {
        state.callLines = [];
        if (!state.open) open();
        else if (state.screen === 'settings') closeSettings();
      }
    },
    [COMMAND.prevBot]: () => cycleBot(-1),
    [COMMAND.nextBot]: () => cycleBot(1),
    [COMMAND.escape]: escape,
    [COMMAND.openPicker]: openPicker,
    [COMMAND.selectBot]: ({ botId }) => { if (typeof botId === 'string') selectBot(botId); },
    [COMMAND.setRazodGeometry]: ({ razodWidth, razodHeight, hasHardwareRazod }) => {
      const g = { ...state.geometry };
      if (Number.isFinite(razodWidth) && razodWidth > 0 && razodWidth <= 500) g.razodWidth = razodWidth;
      if (Number.isFinite(razodHeight) && razodHeight >= 0 && razodHeight <= 200) g.razodHeight = razodHeight;
      if (typeof hasHardwareRazod === 'boolean') g.hasHardwareRazod = hasHardwareRazod;
      state.geometry = g;
      changed();
    },
    [COMMAND.focusInput]: () => notify('focus'),
    [COMMAND.elevenKey]: ({ state: keyState, code }) => {
      if (!ELEVEN_KEY_STATES.includes(keyState)) return;
      state.elevenKey = keyState === 'error' && Number.isInteger(code) ? { state: keyState, code } : { state: keyState };
      changed();
    },
    [COMMAND.elevenToken]: (answer) => call.tokenAnswer(answer),
    [COMMAND.settings]: ({ data }) => applySettings(data),
    [COMMAND.usageShared]: ({ ok, share: action, message }) => {
      state.share = { ok: ok === true, share: text(action), message: text(message) };
      changed();
    },
    [COMMAND.attachPasted]: ({ files }) => attachPasted(files),
    [COMMAND.screenshotTaken]: ({ path, name }) => {
      state.capturing = false;
      if (typeof path === 'string' && path) addAttachment(text(name) || 'Screenshot.png', path);
      changed();
      notify('focus');
    },
    [COMMAND.screenshotCancelled]: () => {
      state.capturing = false;
      changed();
    },
    [COMMAND.update]: ({ state: update }) => {
      if (!isObject(update) || typeof update.phase !== 'string') return;
      state.update = { ...update };
      changed();
    },
  };

  function command(cmd) {
    if (!isObject(cmd) || typeof cmd.action !== 'string' || !Object.hasOwn(commands, cmd.action)) return;
    batch(() => commands[cmd.action](cmd));
  }

  return {
    state,
    subscribe(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    start() {
      emitHitRect();
      post({ type: MESSAGE.settingsGet });
      return Promise.all([loadRoster(), loadUsage()]);
    },
    command,
    // Entry points the app calls.
    micFrame: (base64, level) => call.micFrame(base64, level),
    speakerEnergy: (level) => call.speakerEnergy(level),
    speechEnded: () => call.speechEnded(),
    collapsedPointer(x, y) {
      if (!state.open) setCursor(x >= 0 && y >= 0 ? 'pointer' : 'default');
    },
    // Intents of the view.
    open,
    close,
    escape,
    openPicker,
    closePicker,
    setPickerFilter,
    movePicker,
    choosePicked,
    pickerMatches,
    openSettings,
    closeSettings,
    selectBot,
    cycleBot,
    reloadRoster: loadRoster,
    send: (words) => sendMessage(words),
    stopReply,
    removeAttachment,
    captureRegion,
    toggleCall: () => batch(commands.toggleVoiceCall),
    setMuted: (muted) => call.setMuted(muted),
    skipReply: () => call.skipReply(),
    changeSetting,
    recordShortcut,
    stopRecording,
    saveElevenKey: (key) => post({ type: MESSAGE.elevenKeySave, key }),
    removeElevenKey: () => post({ type: MESSAGE.elevenKeyRemove }),
    openLoginItems: () => post({ type: MESSAGE.openLoginItems }),
    updateAction: (message) => { if (UPDATE_MESSAGES.includes(message)) post({ type: message }); },
    share,
    quit: () => post({ type: MESSAGE.quitApp }),
    setTyping(typing) {
      if (state.typing === typing) return;
      state.typing = typing;
      changed();
    },
    setHover(hover) {
      if (state.hover === hover) return;
      state.hover = hover;
      if (!hover && peekDone) {
        peekDone = false;
        peekTimer = setTimeout(() => hidePeek(true), PEEK_LINGER_MS);
      }
      changed();
    },
    setCursor,
    requestKeyWindow: () => askForFocus('keyWindow'),
  };
}
