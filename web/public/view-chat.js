// The chat side of the panel: roster strip, conversation, attachment chips,
// composer and the bot picker.

import { h, initials, setText, syncList } from './dom.js';
import { icon } from './icons.js';

export function paintAvatar(el, bot) {
  setText(el, bot ? initials(bot.name) : 'Q');
  el.style.setProperty('--bot', bot?.color || '#7ee0b5');
}

function renderRoster(el, state, core) {
  syncList(
    el.roster,
    state.bots,
    (bot) => bot.id,
    (bot) => h('button', { type: 'button', class: 'roster-pill', onclick: () => core.selectBot(bot.id) },
      h('span', { class: 'dot', 'aria-hidden': 'true' }), h('span', { class: 'pill-name' })),
    (pill, bot) => {
      pill.firstChild.style.setProperty('--bot', bot.color);
      setText(pill.lastChild, bot.name);
      pill.setAttribute('aria-pressed', String(bot.id === state.selectedBotId));
      pill.title = bot.subtitle || bot.name;
    },
  );
  el.roster.hidden = state.bots.length < 2;
}

function emptyState(state, bot, core) {
  if (state.rosterError) {
    return h('div', { class: 'empty' },
      h('p', { class: 'empty-title', text: 'No bots yet' }),
      h('p', { class: 'empty-text', text: state.rosterError }),
      h('button', { type: 'button', class: 'text-button', onclick: () => core.reloadRoster(), text: 'Try again' }));
  }
  if (!bot) return h('div', { class: 'empty' }, h('p', { class: 'empty-text', text: 'Loading bots…' }));
  const avatar = h('span', { class: 'avatar avatar-large', 'aria-hidden': 'true' });
  paintAvatar(avatar, bot);
  const hint = bot.kind === 'offline'
    ? 'Works offline. Add your own bots, such as a llama.cpp or Ollama server on this machine, in ~/.config/quorin/roster.json.'
    : 'Answers come from a model server on this machine.';
  return h('div', { class: 'empty' }, avatar,
    h('p', { class: 'empty-title', text: `Say hello to ${bot.name}` }),
    h('p', { class: 'empty-text', text: bot.subtitle }),
    state.rosterNotice ? h('p', { class: 'empty-notice', text: state.rosterNotice }) : null,
    h('p', { class: 'empty-hint', text: hint }));
}

function updateMessage(node, message) {
  node.className = `message ${message.role} ${message.status}`;
  const body = node.querySelector('.bubble-text');
  const waiting = message.status === 'streaming' && !message.text;
  const typing = node.querySelector('.typing');
  if (typing) typing.hidden = !waiting;
  const words = message.status === 'error' ? message.error : message.text;
  setText(body, message.status === 'stopped' && !message.text ? 'Stopped.' : words);
  body.hidden = waiting;
}

function createMessage(message) {
  const files = message.attachments?.length
    ? h('ul', { class: 'message-files' }, message.attachments.map((name) => h('li', {}, icon('file', 13), h('span', { text: name }))))
    : null;
  return h('div', { class: 'message' },
    h('div', { class: 'bubble' },
      files,
      message.role === 'assistant' ? h('span', { class: 'typing', 'aria-label': 'Writing' }, h('i'), h('i'), h('i')) : null,
      h('p', { class: 'bubble-text' })));
}

function renderChat(el, state, bot, core) {
  const messages = bot ? state.chats[bot.id] ?? [] : [];
  const chat = el.chat;
  const nearBottom = chat.scrollHeight - chat.scrollTop - chat.clientHeight < 48;
  const showEmpty = messages.length === 0;
  const emptyKey = showEmpty ? `${bot?.id}|${state.rosterError}|${state.rosterNotice}` : '';
  if (chat.dataset.empty !== emptyKey) {
    chat.replaceChildren(...(showEmpty ? [emptyState(state, bot, core)] : []));
    chat.dataset.empty = emptyKey;
  }
  if (showEmpty) return;
  syncList(chat, messages, (m) => m.id, createMessage, updateMessage);
  if (nearBottom) chat.scrollTop = chat.scrollHeight;
}

function renderChips(el, state, core) {
  syncList(
    el.chips,
    state.attachments,
    (a) => a.id,
    (a) => h('li', { class: a.error ? 'chip chip-error' : 'chip' },
      icon(a.error ? 'alert' : 'file', 14),
      h('span', { class: 'chip-name', text: a.name }),
      a.error ? h('span', { class: 'chip-error-text', text: a.error }) : null,
      h('button', { type: 'button', class: 'chip-remove', 'aria-label': `Remove ${a.name}`, title: 'Remove', onclick: () => core.removeAttachment(a.id) }, icon('close', 13))),
    (chip, a) => { chip.title = a.error ? `${a.name}: ${a.error}` : a.name; },
  );
  el.chips.hidden = state.attachments.length === 0;
}

function renderComposer(el, state, bot) {
  const streaming = Boolean(bot && state.streaming[bot.id]);
  el.input.placeholder = bot ? `Message ${bot.name}` : 'Message';
  el.input.disabled = !bot;
  const send = el.sendButton;
  if (send.dataset.mode !== (streaming ? 'stop' : 'send')) {
    send.dataset.mode = streaming ? 'stop' : 'send';
    send.replaceChildren(icon(streaming ? 'stop' : 'send'));
    send.setAttribute('aria-label', streaming ? 'Stop the reply' : 'Send');
    send.title = streaming ? 'Stop the reply' : 'Send (Enter)';
  }
  send.disabled = !bot;
  el.captureButton.disabled = state.capturing || !state.hasHost;
  el.captureButton.classList.toggle('busy', state.capturing);
}

function renderPicker(el, state, core) {
  const open = state.picker !== null;
  el.picker.hidden = !open;
  el.botButton.setAttribute('aria-expanded', String(open));
  if (!open) return;
  if (el.pickerInput.value !== state.picker.filter) el.pickerInput.value = state.picker.filter;
  const matches = core.pickerMatches();
  syncList(
    el.pickerList,
    matches.length ? matches : [{ id: '', name: 'No bot matches', subtitle: '' }],
    (bot) => bot.id || 'none',
    (bot) => {
      if (!bot.id) return h('li', { class: 'picker-none', text: bot.name });
      const avatar = h('span', { class: 'avatar', 'aria-hidden': 'true' });
      paintAvatar(avatar, bot);
      return h('li', { role: 'option', class: 'picker-option', id: `pick-${bot.id}`, onclick: () => core.selectBot(bot.id) },
        avatar, h('span', { class: 'option-text' }, h('span', { class: 'option-name', text: bot.name }), h('span', { class: 'option-sub', text: bot.subtitle })));
    },
    (item, bot) => {
      if (!bot.id) return;
      const active = matches[state.picker.index]?.id === bot.id;
      item.setAttribute('aria-selected', String(active));
      item.classList.toggle('current', bot.id === state.selectedBotId);
      if (active) {
        el.pickerInput.setAttribute('aria-activedescendant', item.id);
        item.scrollIntoView?.({ block: 'nearest' });
      }
    },
  );
}

export function renderChatSide(el, state, core, bot) {
  renderRoster(el, state, core);
  renderChat(el, state, bot, core);
  renderChips(el, state, core);
  renderComposer(el, state, bot);
  renderPicker(el, state, core);
}
