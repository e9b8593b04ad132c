// The usage card: a 1200 × 630 picture of the last two weeks, drawn on a
// canvas and shared as PNG.

import { compactNumber } from './texts.js';

export const CARD = { width: 1200, height: 630 };
const FONT = 'system-ui, "Cantarell", "Inter", "Noto Sans", "DejaVu Sans", sans-serif';
const MINT = '#7ee0b5';

const total = (days, pick) => days.reduce((n, d) => n + pick(d), 0);
const shortDate = (key) =>
  new Date(`${key}T12:00:00`).toLocaleDateString('en', { month: 'short', day: 'numeric' });

function summarize(usage, bots) {
  const days = usage?.days ?? [];
  const messages = total(days, (d) => d.messages);
  const tokens = total(days, (d) => d.tokensIn + d.tokensOut);
  const [topId, topCount] = Object.entries(usage?.bots ?? {}).sort((a, b) => b[1] - a[1])[0] ?? [];
  const top = topId ? { name: bots.find((b) => b.id === topId)?.name ?? topId, count: topCount } : null;
  return { days, messages, tokens, top };
}

export function shareText(usage, bots) {
  const { messages, top } = summarize(usage, bots);
  const withWhom = top ? `, most of them with ${top.name}` : '';
  return `${messages} message${messages === 1 ? '' : 's'} in two weeks${withWhom}. All on my own machine with Quorin.`;
}

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function drawUsageCard(ctx, usage, bots) {
  const { width, height } = CARD;
  const { days, messages, tokens, top } = summarize(usage, bots);

  ctx.fillStyle = '#0b0c10';
  ctx.fillRect(0, 0, width, height);
  for (const [x, y, r, color] of [[140, 60, 520, 'rgba(126,224,181,0.20)'], [1100, 620, 560, 'rgba(138,180,255,0.16)']]) {
    const glow = ctx.createRadialGradient(x, y, 0, x, y, r);
    glow.addColorStop(0, color);
    glow.addColorStop(1, 'rgba(0,0,0,0)');
    ctx.fillStyle = glow;
    ctx.fillRect(0, 0, width, height);
  }

  // The pouch mark and the name.
  ctx.fillStyle = '#000';
  roundRect(ctx, 72, 64, 96, 36, [0, 0, 18, 18]);
  ctx.fill();
  ctx.fillStyle = MINT;
  ctx.beginPath();
  ctx.arc(146, 82, 6, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#f4f5f7';
  ctx.font = `700 34px ${FONT}`;
  ctx.textBaseline = 'middle';
  ctx.fillText('Quorin', 186, 83);

  ctx.textAlign = 'right';
  ctx.fillStyle = 'rgba(244,245,247,0.6)';
  ctx.font = `500 24px ${FONT}`;
  if (days.length) ctx.fillText(`${shortDate(days[0].date)} – ${shortDate(days.at(-1).date)}`, width - 72, 83);
  ctx.textAlign = 'left';

  ctx.fillStyle = '#f4f5f7';
  ctx.font = `800 112px ${FONT}`;
  ctx.textBaseline = 'alphabetic';
  ctx.fillText(compactNumber(messages), 68, 268);
  const numberWidth = ctx.measureText(compactNumber(messages)).width;
  ctx.font = `600 40px ${FONT}`;
  ctx.fillText(messages === 1 ? 'message' : 'messages', 68 + numberWidth + 20, 266);
  ctx.fillStyle = 'rgba(244,245,247,0.62)';
  ctx.font = `400 28px ${FONT}`;
  ctx.fillText(`${compactNumber(tokens)} tokens · ${top ? `mostly with ${top.name}` : 'no bots yet'}`, 72, 318);

  // Fourteen days of messages as bars; today's is the brightest.
  const chart = { x: 72, y: 380, w: width - 144, h: 150 };
  const peak = Math.max(1, ...days.map((d) => d.messages));
  const slot = chart.w / Math.max(days.length, 1);
  days.forEach((day, i) => {
    const h = Math.max(6, (day.messages / peak) * chart.h);
    ctx.fillStyle = i === days.length - 1 ? MINT : 'rgba(126,224,181,0.42)';
    roundRect(ctx, chart.x + i * slot + slot * 0.18, chart.y + chart.h - h, slot * 0.64, h, 8);
    ctx.fill();
  });

  ctx.fillStyle = 'rgba(244,245,247,0.5)';
  ctx.font = `500 22px ${FONT}`;
  ctx.fillText('Bots on my own machine. No account needed.', 72, 580);
}
