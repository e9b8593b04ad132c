// Headless Chromium (Debian's /usr/bin/chromium) driven by playwright-core,
// with a stand-in for the app: a razodHost handler that records every post
// and the launch token the app would inject.

import { after } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { settingsWith } from './page.mjs';

export const PAGE_URL = 'http://127.0.0.1:4789/?native=1';

const ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Browsers are closed before their profiles are removed, in one hook.
const launched = [];
after(async () => {
  for (const { browser, dir } of launched) {
    await browser.close().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
  }
});

// A browser with a fresh profile, also as its home folder so that nothing
// lands in the real one, and a 500 × 500 view.
export async function launchBrowser(options = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-chromium-'));
  const browser = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ARGS,
    env: { ...process.env, HOME: dir },
    viewport: { width: 500, height: 500 },
    ...options,
  });
  launched.push({ browser, dir });
  return browser;
}

// Runs in the page before its scripts: what the app's user script and
// message handler provide. `host: false` leaves the page without the app.
// It also counts the page's pending timers and animation frames.
function appStandIn({ token, host }) {
  if (token !== null) window.__ZARVO_RAZOD_AUTH_TOKEN = token;
  window.__posts = [];
  const pending = { timeouts: new Set(), intervals: new Set(), frames: new Set() };
  window.__pending = () => ({ timeouts: pending.timeouts.size, intervals: pending.intervals.size, frames: pending.frames.size });
  const { setTimeout: st, clearTimeout: ct, setInterval: si, clearInterval: ci, requestAnimationFrame: raf, cancelAnimationFrame: caf } = window;
  window.setTimeout = (fn, ms, ...a) => { const id = st(() => { pending.timeouts.delete(id); fn(...a); }, ms); pending.timeouts.add(id); return id; };
  window.clearTimeout = (id) => { pending.timeouts.delete(id); ct(id); };
  window.setInterval = (fn, ms, ...a) => { const id = si(fn, ms, ...a); pending.intervals.add(id); return id; };
  window.clearInterval = (id) => { pending.intervals.delete(id); ci(id); };
  window.requestAnimationFrame = (fn) => { const id = raf((t) => { pending.frames.delete(id); fn(t); }); pending.frames.add(id); return id; };
  window.cancelAnimationFrame = (id) => { pending.frames.delete(id); caf(id); };
  if (host) {
    window.webkit = {
      messageHandlers: {
        razodHost: { postMessage(message) { window.__posts.push(JSON.parse(JSON.stringify(message))); } },
      },
    };
  }
}

export async function openPage(context, { token, host = true } = {}) {
  const page = await context.newPage();
  page.problems = [];
  page.requests = [];
  page.on('pageerror', (err) => page.problems.push(`page error: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') page.problems.push(`console: ${msg.text()}`); });
  page.on('request', (req) => page.requests.push(req.url()));
  await page.addInitScript(appStandIn, { token: token ?? null, host });
  await page.goto(PAGE_URL);
  return page;
}

// Everything posted so far, optionally only of one type; `take` also clears.
export const posts = (page, type) =>
  page.evaluate((t) => window.__posts.filter((m) => !t || m.type === t), type ?? null);
export const takePosts = (page) => page.evaluate(() => window.__posts.splice(0));

export const command = (page, cmd) => page.evaluate((c) => window.__razodCommand(c), cmd);

// The settings object a fresh installation reports.
export const FRESH_SETTINGS = settingsWith({});
