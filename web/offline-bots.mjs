// Bots that answer without any model: the built-in roster works offline and
// with no account. A roster file can use them too ("offline": "tally").

export const DEFAULT_BOTS = [
  { id: 'chief', name: 'Chief', subtitle: 'Echoes what you say', color: '#7ee0b5', offline: 'echo', system: '' },
  { id: 'tally', name: 'Tally', subtitle: 'Counts words and reading time', color: '#8ab4ff', offline: 'tally', system: '' },
  { id: 'dice', name: 'Dice', subtitle: 'Rolls dice, try 2d6+1', color: '#ffb86b', offline: 'dice', system: '' },
];

export const OFFLINE_KINDS = ['echo', 'tally', 'dice'];

const list = (names) =>
  names.length <= 1 ? names.join('') : `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;

function echo(text, attachments) {
  const names = attachments.map((a) => a.name);
  if (!text) return names.length ? `Got ${list(names)}.` : '…';
  return names.length ? `${text}\n\n(with ${list(names)})` : text;
}

function tally(text) {
  const words = text.split(/\s+/).filter(Boolean).length;
  const chars = [...text].length;
  // About 230 words a minute, never less than a second.
  const seconds = Math.max(1, Math.round((words / 230) * 60));
  const plural = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;
  return `${plural(words, 'word')}, ${plural(chars, 'character')}, about ${plural(seconds, 'second')} to read.`;
}

const DICE = /(\d{0,2})d(\d{1,3})\s*([+-]\s*\d{1,4})?/i;

function dice(text, random) {
  const match = DICE.exec(text);
  const count = Math.min(Math.max(Number(match?.[1]) || 1, 1), 20);
  const sides = Math.min(Math.max(Number(match?.[2]) || 20, 2), 1000);
  const bonus = Number((match?.[3] ?? '0').replace(/\s/g, ''));
  const rolls = Array.from({ length: count }, () => 1 + Math.floor(random() * sides));
  const total = rolls.reduce((a, b) => a + b, bonus);
  const label = `${count}d${sides}${bonus ? (bonus > 0 ? `+${bonus}` : bonus) : ''}`;
  const parts = bonus ? [...rolls, Math.abs(bonus)] : rolls;
  const sum = parts.length > 1 ? `${rolls.join(' + ')}${bonus ? ` ${bonus > 0 ? '+' : '-'} ${Math.abs(bonus)}` : ''} = ` : '';
  return `${label}: ${sum}${total}`;
}

export function offlineReply(kind, text, attachments = [], random = Math.random) {
  if (kind === 'tally') return tally(text);
  if (kind === 'dice') return dice(text, random);
  return echo(text, attachments);
}
