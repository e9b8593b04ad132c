// POST /api/chat: one turn of a conversation with a bot of the roster.
//
// Request:  { "botId": "chief",
//             "messages": [{ "role": "user" | "assistant", "content": "..." }, ...],
//             "attachments": [{ "name": "a.png", "path": "/.../attachments/1-0-a.png" }] }
// The last message is the user's new one. The answer streams one JSON object
// per line: { "type": "delta", "text" } pieces, then { "type": "done", "usage",
// "today" } or { "type": "error", "message" }.

import { HttpError, readJsonBody, requireMethod, startNdjson } from './http-util.mjs';
import { offlineReply } from './offline-bots.mjs';
import { openChat, readChat, UpstreamError } from './local-model.mjs';
import { resolveAttachment, userContent } from './attachments.mjs';

const MAX_BODY_BYTES = 512 * 1024;
const MAX_MESSAGES = 200;
const MAX_MESSAGE_CHARS = 32_000;
const MAX_ATTACHMENTS = 20;
const REPLY_TIME_LIMIT_MS = 5 * 60 * 1000;

const estimateTokens = (text) => Math.ceil(text.length / 4);

function readRequest(body) {
  const bad = (message) => new HttpError(400, message);
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw bad('expected an object');
  const { botId, messages, attachments = [] } = body;
  if (typeof botId !== 'string') throw bad('"botId" must be text');
  if (!Array.isArray(messages) || messages.length === 0 || messages.length > MAX_MESSAGES) {
    throw bad(`"messages" must hold 1-${MAX_MESSAGES} messages`);
  }
  for (const m of messages) {
    if (!m || (m.role !== 'user' && m.role !== 'assistant') || typeof m.content !== 'string' || m.content.length > MAX_MESSAGE_CHARS) {
      throw bad('each message needs a role ("user" or "assistant") and text content');
    }
  }
  if (messages.at(-1).role !== 'user') throw bad('the last message must be the user\'s');
  if (!Array.isArray(attachments) || attachments.length > MAX_ATTACHMENTS) throw bad(`at most ${MAX_ATTACHMENTS} attachments`);
  for (const a of attachments) {
    if (!a || typeof a.name !== 'string' || a.name.length > 255 || typeof a.path !== 'string') {
      throw bad('each attachment needs a name and a path');
    }
  }
  if (!messages.at(-1).content.trim() && attachments.length === 0) throw bad('nothing to send');
  return { botId, messages: messages.map(({ role, content }) => ({ role, content })), attachments };
}

export function createChatRoute({ roster, usage, attachmentsDir }) {
  return async function handleChat(req, res) {
    requireMethod(req, ['POST']);
    const request = readRequest(await readJsonBody(req, MAX_BODY_BYTES));
    const bot = roster().bots.find((b) => b.id === request.botId);
    if (!bot) throw new HttpError(404, 'unknown bot');
    const attachments = request.attachments.map(({ name, path }) => {
      const real = resolveAttachment(attachmentsDir, path);
      if (!real) throw new HttpError(400, 'unusable attachment');
      return { name, path: real };
    });
    const text = request.messages.at(-1).content;
    const promptChars = request.messages.reduce((n, m) => n + m.content.length, bot.system.length);

    if (!bot.backend) {
      const reply = offlineReply(bot.offline, text, attachments);
      const counts = { tokensIn: Math.ceil(promptChars / 4), tokensOut: estimateTokens(reply) };
      const write = startNdjson(res);
      write({ type: 'delta', text: reply });
      write({ type: 'done', usage: counts, today: usage.record(bot.id, counts) });
      res.end();
      return;
    }

    // Stop asking the model once the page has gone away.
    const pageGone = new AbortController();
    res.on('close', () => { if (!res.writableFinished) pageGone.abort(); });
    const signal = AbortSignal.any([pageGone.signal, AbortSignal.timeout(REPLY_TIME_LIMIT_MS)]);
    const where = new URL(bot.backend.url).host;
    const messages = [
      ...(bot.system ? [{ role: 'system', content: bot.system }] : []),
      ...request.messages.slice(0, -1),
      { role: 'user', content: userContent(text, attachments) },
    ];

    let upstream;
    try {
      upstream = await openChat(bot.backend, messages, signal);
    } catch (err) {
      usage.record(bot.id, null);
      if (err instanceof UpstreamError) throw new HttpError(502, `the model server at ${where} ${err.message}`);
      throw new HttpError(504, 'no answer in time');
    }
    const write = startNdjson(res);
    try {
      const result = await readChat(upstream, (piece) => write({ type: 'delta', text: piece }));
      const counts = result.usage ?? { tokensIn: Math.ceil(promptChars / 4), tokensOut: estimateTokens(result.text) };
      write({ type: 'done', usage: counts, today: usage.record(bot.id, counts) });
    } catch (err) {
      usage.record(bot.id, null);
      if (pageGone.signal.aborted) return;
      const message = err instanceof UpstreamError
        ? `the model server at ${where} ${err.message}`
        : signal.aborted ? 'the reply took too long' : 'the reply was interrupted';
      write({ type: 'error', message });
    }
    res.end();
  };
}
