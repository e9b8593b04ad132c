// Usage counted per local day and kept in usage.json in the user's Quorin
// folder: messages sent, replies received, tokens in and out, and messages
// per bot. Only the last 90 days are kept.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { writeFileAtomic } from './config-dir.mjs';

const KEEP_DAYS = 90;

export const usageFile = (dir) => path.join(dir, 'usage.json');

const pad = (n) => String(n).padStart(2, '0');
export const dayKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

const emptyDay = () => ({ messages: 0, replies: 0, tokensIn: 0, tokensOut: 0, bots: {} });
const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : 0);

// Keeps only well-formed day entries, so a damaged file cannot break counting.
function sanitize(data) {
  const days = {};
  if (!data || typeof data.days !== 'object') return days;
  for (const [key, day] of Object.entries(data.days)) {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(key) || !day || typeof day !== 'object') continue;
    const bots = {};
    for (const [id, n] of Object.entries(day.bots ?? {})) if (count(n)) bots[id] = count(n);
    days[key] = {
      messages: count(day.messages), replies: count(day.replies),
      tokensIn: count(day.tokensIn), tokensOut: count(day.tokensOut), bots,
    };
  }
  return days;
}

export function createUsage(file, now = () => new Date()) {
  let days;
  try {
    days = sanitize(JSON.parse(readFileSync(file, 'utf8')));
  } catch {
    days = {};
  }

  function save() {
    const keys = Object.keys(days).sort();
    for (const key of keys.slice(0, Math.max(0, keys.length - KEEP_DAYS))) delete days[key];
    writeFileAtomic(file, `${JSON.stringify({ version: 1, days })}\n`);
  }

  function lastDays(n) {
    const out = [];
    const today = now();
    for (let i = n - 1; i >= 0; i--) {
      const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
      const key = dayKey(date);
      const { messages, replies, tokensIn, tokensOut } = days[key] ?? emptyDay();
      out.push({ date: key, messages, replies, tokensIn, tokensOut });
    }
    return out;
  }

  return {
    // One exchange with a bot; `reply` is null when the bot failed to answer.
    record(botId, reply) {
      const key = dayKey(now());
      const day = (days[key] ??= emptyDay());
      day.messages += 1;
      day.bots[botId] = (day.bots[botId] ?? 0) + 1;
      if (reply) {
        day.replies += 1;
        day.tokensIn += count(reply.tokensIn);
        day.tokensOut += count(reply.tokensOut);
      }
      save();
      return this.today();
    },
    today() {
      return lastDays(1)[0];
    },
    // The last `n` days, oldest first, with the messages per bot over them.
    summary(n = 14) {
      const list = lastDays(n);
      const bots = {};
      for (const { date } of list) {
        for (const [id, c] of Object.entries(days[date]?.bots ?? {})) bots[id] = (bots[id] ?? 0) + c;
      }
      return { today: list.at(-1), days: list, bots };
    },
  };
}
