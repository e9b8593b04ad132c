// Renders the page in headless Chromium at 500 × 500 over a desktop-like
// backdrop and writes docs/pouch.png, docs/chat.png, docs/call.png and
// docs/settings.png. Starts its own server, so run it where port 4789 is
// free, e.g.:  unshare -n sh -c 'ip link set lo up && node web/tools/screenshots.mjs'

import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { FRESH_SETTINGS, command, launchBrowser, openPage } from '../test/support/browser.mjs';
import { WEB_DIR, newToken, startServer, stopServer } from '../test/support/server.mjs';

const OUT = path.resolve(WEB_DIR, '..', 'docs');

// A soft wallpaper with a top bar, so the transparent page reads as it does
// on a desktop.
const BACKDROP = `<!doctype html><style>
  body { margin: 0; width: 500px; height: 500px; position: relative; overflow: hidden;
    background: radial-gradient(120% 90% at 15% 10%, #5b6fa8 0%, #2f3a63 45%, #1b2038 100%); }
  .bar { position: absolute; inset: 0 0 auto 0; height: 26px; background: rgba(12, 13, 18, 0.92); }
  .bar span { position: absolute; top: 5px; font: 600 12px system-ui, sans-serif; color: #e8e8ec; }
  img { position: absolute; inset: 0; }
</style><div class="bar"><span style="left:12px">Activities</span><span style="right:12px">Tue 14:05</span></div><img id="shot">`;

async function shoot(page, backdrop, name) {
  await page.waitForTimeout(450); // let transitions settle
  const png = await page.screenshot({ omitBackground: true });
  await backdrop.evaluate((src) => new Promise((resolve) => {
    const img = document.getElementById('shot');
    img.onload = resolve;
    img.src = src;
  }), `data:image/png;base64,${png.toString('base64')}`);
  writeFileSync(path.join(OUT, `${name}.png`), await backdrop.screenshot());
  console.log(`wrote docs/${name}.png`);
}

// A frame of a 220 Hz tone at the given level, as the app's microphone sends.
function toneFrame(level, samples = 1024) {
  const bytes = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) bytes.writeInt16LE(Math.round(Math.sin((i / 24000) * 2 * Math.PI * 220) * level * 1.414 * 32767), i * 2);
  return bytes.toString('base64');
}

const token = newToken();
const server = await startServer(token);
const browser = await launchBrowser();
try {
  mkdirSync(OUT, { recursive: true });
  const backdrop = await browser.newPage();
  await backdrop.setContent(BACKDROP);
  const page = await openPage(browser, { token });
  await page.waitForSelector('.roster-pill', { state: 'attached' });
  await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, sounds: false, usageRazod: 'hover', elevenKey: '••••9f2c' } });

  // A short conversation with Dice, and two attachments waiting.
  await command(page, { action: 'toggleExpand' });
  await command(page, { action: 'selectBot', botId: 'dice' });
  for (const words of ['Roll for initiative: 1d20+3', 'And damage, 2d6+2']) {
    await page.fill('#input', words);
    await page.press('#input', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('.message.assistant.done').length === n, words.startsWith('Roll') ? 1 : 2);
  }
  await command(page, { action: 'attachPasted', files: [
    { name: 'battle-map.png', path: '/home/you/Library/Application Support/Zarvo Diduz/attachments/1-0-battle-map.png' },
    { name: 'campaign', error: 'Folders can’t be attached' },
  ] });
  await page.fill('#input', 'What does a natural 20 do here?');
  await shoot(page, backdrop, 'chat');

  // Collapsed again, with the pointer resting on it: today's usage shows.
  await page.fill('#input', '');
  await command(page, { action: 'toggleExpand' });
  await page.evaluate(() => document.getElementById('notch-pouch').setAttribute('data-hover', 'true'));
  await shoot(page, backdrop, 'pouch');
  await page.evaluate(() => document.getElementById('notch-pouch').setAttribute('data-hover', 'false'));

  // A live call with the echo voice: the user is speaking.
  await command(page, { action: 'selectBot', botId: 'chief' });
  await command(page, { action: 'toggleVoiceCall' });
  await page.evaluate((frame) => { for (let i = 0; i < 3; i++) window.__onNativeMicFrame(frame, 0.09); }, toneFrame(0.09));
  await page.evaluate(() => window.__onNativeSpeakerEnergy(0.05));
  await shoot(page, backdrop, 'call');
  await command(page, { action: 'toggleVoiceCall' });

  // Settings, with an update on its way.
  await page.click('#settings-button');
  await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, sounds: true, usageRazod: 'hover', voiceProvider: 'elevenlabs', elevenKey: '••••9f2c', lastCheck: Date.now() / 1000 - 600 } });
  await command(page, { action: 'update', state: { phase: 'downloading', version: '1.5.0', progress: 0.62 } });
  await command(page, { action: 'elevenKey', state: 'valid' });
  await page.evaluate(() => {
    const scroller = document.querySelector('.settings-scroll');
    scroller.scrollTop = document.querySelector('.settings-scroll .group:nth-of-type(2)').offsetTop - scroller.offsetTop - 4;
  });
  await shoot(page, backdrop, 'settings');
} finally {
  await browser.close();
  await stopServer(server);
}
