// The bot roster: roster.json in the user's Quorin folder, or the built-in
// offline roster when that file is missing or unusable. The file is read on
// every request, so edits show up when the page reloads its roster.
//
//   { "bots": [
//       { "id": "llama", "name": "Llama", "subtitle": "llama.cpp on this machine",
//         "backend": { "url": "http://127.0.0.1:8080/v1", "model": "local" },
//         "system": "You are concise." },
//       { "id": "tally", "name": "Tally", "offline": "tally" } ] }

import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { DEFAULT_BOTS, OFFLINE_KINDS } from './offline-bots.mjs';
import { parseLocalEndpoint } from './local-model.mjs';

const MAX_FILE_BYTES = 256 * 1024;
const MAX_BOTS = 50;
const ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,39}$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const PALETTE = ['#7ee0b5', '#8ab4ff', '#ffb86b', '#f59ad3', '#c3a6ff', '#6fd6e8', '#f2d16b'];

export const rosterFile = (dir) => path.join(dir, 'roster.json');

const optionalText = (value, max) =>
  value === undefined || (typeof value === 'string' && value.length <= max);

// A bot from the file in the server's own form, or a reason to skip it.
function readBot(raw, index, seen) {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return { problem: 'not an object' };
  const { id, backend } = raw;
  const name = typeof raw.name === 'string' ? raw.name.trim() : '';
  if (typeof id !== 'string' || !ID.test(id)) return { problem: '"id" must be 1-40 letters, digits, "-" or "_"' };
  if (seen.has(id)) return { problem: `"id" ${id} is used twice` };
  if (!name || name.length > 40) return { problem: '"name" must be 1-40 characters' };
  if (!optionalText(raw.subtitle, 80)) return { problem: '"subtitle" must be text of at most 80 characters' };
  if (!optionalText(raw.system, 4000)) return { problem: '"system" must be text of at most 4000 characters' };
  if (raw.color !== undefined && !(typeof raw.color === 'string' && COLOR.test(raw.color))) {
    return { problem: '"color" must look like #7ee0b5' };
  }
  if (raw.offline !== undefined && !OFFLINE_KINDS.includes(raw.offline)) {
    return { problem: `"offline" must be one of ${OFFLINE_KINDS.join(', ')}` };
  }
  const bot = {
    id,
    name,
    subtitle: raw.subtitle ?? '',
    color: raw.color ?? PALETTE[index % PALETTE.length],
    system: raw.system ?? '',
    offline: raw.offline ?? 'echo',
  };
  if (backend !== undefined) {
    const url = parseLocalEndpoint(backend?.url);
    if (!url) return { problem: '"backend.url" must be an http(s) address on this machine' };
    if (typeof backend.model !== 'string' || !backend.model || backend.model.length > 200) {
      return { problem: '"backend.model" must be a model name' };
    }
    if (!optionalText(backend.apiKey, 500)) return { problem: '"backend.apiKey" must be text' };
    bot.backend = { url, model: backend.model, apiKey: backend.apiKey ?? '' };
    bot.subtitle ||= `${backend.model} on this machine`;
  }
  return { bot };
}

// Reads the roster file. Returns { bots, source: 'file' | 'default', problems }.
export function loadRoster(file) {
  const fallback = (problem) => ({ bots: DEFAULT_BOTS, source: 'default', problems: [problem] });
  let text;
  try {
    if (statSync(file).size > MAX_FILE_BYTES) return fallback(`${file} is larger than 256 KB`);
    text = readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return fallback(`no roster file at ${file}`);
    return fallback(`cannot read ${file} (${err.code ?? err.name})`);
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    return fallback(`${file} is not valid JSON (${err.message})`);
  }
  if (!Array.isArray(data?.bots)) return fallback(`${file} has no "bots" list`);

  const bots = [];
  const problems = [];
  const seen = new Set();
  data.bots.slice(0, MAX_BOTS).forEach((raw, index) => {
    const { bot, problem } = readBot(raw, index, seen);
    if (bot) {
      seen.add(bot.id);
      bots.push(bot);
    } else {
      problems.push(`${file}: bot ${index + 1} skipped: ${problem}`);
    }
  });
  if (data.bots.length > MAX_BOTS) problems.push(`${file}: only the first ${MAX_BOTS} bots are used`);
  if (bots.length === 0) return fallback(`${file} has no usable bots`);
  return { bots, source: 'file', problems };
}

// What the page may know of a bot: never the backend's address or key.
export const publicBot = (bot) => ({
  id: bot.id,
  name: bot.name,
  subtitle: bot.subtitle,
  color: bot.color,
  kind: bot.backend ? 'local' : 'offline',
});

// Loads the roster on demand and logs its problems once each time they change.
export function createRosterSource(file, log) {
  let reported = '';
  return () => {
    const roster = loadRoster(file);
    const report = roster.problems
      .map((p) => (roster.source === 'default' ? `${p}: using the built-in roster` : p))
      .join('\n');
    if (report !== reported) {
      reported = report;
      for (const line of report ? report.split('\n') : []) log(line);
    }
    return roster;
  };
}
