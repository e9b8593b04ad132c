// The page in a real browser engine (headless Chromium), served by the real
// server, with a stand-in for the app that records what the page posts.
// Drives it through the app's commands and scripts and through the mouse and
// keyboard, and checks the posts and the DOM. Needs port 4789:
//   unshare -n sh -c 'ip link set lo up && node --test web/test/page-browser.test.mjs'

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { FRESH_SETTINGS, command, launchBrowser, openPage, posts, takePosts } from './support/browser.mjs';
import { newToken, startServer, stopServer } from './support/server.mjs';
import { pcmToBase64 } from '../public/pcm.js';

const token = newToken();
let server;
let browser;

before(async () => {
  server = await startServer(token);
  browser = await launchBrowser();
});
after(() => stopServer(server));

// The exact scripts the app evaluates.
const tuckScript = (tucked, animated) =>
  "(function(){var p=document.getElementById('notch-pouch'); if(!p) return;\n" +
  `p.dataset.instant='${!animated}'; p.dataset.tucked='${tucked}';\n` +
  `if(!${animated}){ void p.offsetWidth; requestAnimationFrame(function(){ p.dataset.instant='false'; }); }})();`;
const hoverScript = (on) => `document.getElementById('notch-pouch')?.setAttribute('data-hover', '${on}')`;

async function ready(options = {}) {
  const page = await openPage(browser, { token, ...options });
  await page.waitForFunction(() => window.__posts.some((m) => m.type === 'rosterLoaded') || document.querySelector('.empty-title'));
  return page;
}

const waitForPost = (page, type, match = {}) =>
  page.waitForFunction(([t, m]) => window.__posts.some((p) => p.type === t && Object.entries(m).every(([k, v]) => p[k] === v)), [type, match]);

const box = (page, selector) => page.locator(selector).evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
});

// Waits for running transitions and animations, including ones they start.
const settled = (page) => page.evaluate(async () => {
  for (let i = 0; i < 10 && document.getAnimations().length; i++) {
    await Promise.allSettled(document.getAnimations().map((a) => a.finished));
  }
});

function noProblems(page) {
  assert.deepEqual(page.problems, []);
  for (const url of page.requests) assert.match(url, /^http:\/\/127\.0\.0\.1:4789\//);
}

describe('collapsed pouch', () => {
  it('reports itself, matches its hitRect and follows the app\'s tuck and hover scripts', async () => {
    const page = await ready();
    const first = await posts(page);
    assert.deepEqual(first.map((m) => m.type), ['hitRect', 'settingsGet', 'rosterLoaded', 'hitRect']);
    assert.deepEqual(first[3], { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false, isTyping: false, botName: 'Chief', callPhase: 'idle' });
    assert.deepEqual(await box(page, '#notch-pouch'), { x: 144, y: 0, width: 212, height: 56 });
    assert.equal(await page.textContent('#pouch-name'), 'Chief');
    assert.equal(await page.locator('#panel').isVisible(), false);

    await page.evaluate(tuckScript(true, false));
    assert.ok((await box(page, '#notch-pouch')).y <= -56, 'an instant tuck hides it at once');
    await page.waitForFunction(() => document.getElementById('notch-pouch').dataset.instant === 'false');
    await page.evaluate(tuckScript(false, true));
    await settled(page);
    assert.equal((await box(page, '#notch-pouch')).y, 0, 'an animated untuck brings it back');

    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, usageRazod: 'hover' } });
    await page.evaluate(hoverScript(true));
    await page.waitForFunction(() => /today/.test(document.getElementById('pouch-sub').textContent));
    await page.evaluate(hoverScript(false));
    await page.waitForFunction(() => document.getElementById('pouch-sub').textContent === 'Echoes what you say');

    await command(page, { action: 'setRazodGeometry', razodWidth: 230, razodHeight: 37, hasHardwareRazod: true });
    await settled(page);
    assert.deepEqual(await box(page, '#notch-pouch'), { x: 123, y: 0, width: 254, height: 77 });
    assert.deepEqual((await posts(page, 'hitRect')).at(-1), { type: 'hitRect', x: 123, y: 0, width: 254, height: 77, isOpen: false, isTyping: false, botName: 'Chief', callPhase: 'idle' });
    noProblems(page);
  });

  it('asks for the pointing hand over the pouch and the arrow elsewhere', async () => {
    const page = await ready();
    await takePosts(page);
    await page.evaluate(() => { window.__onCollapsedPointer(250, 20); window.__onCollapsedPointer(251, 21); window.__onCollapsedPointer(-1, -1); });
    assert.deepEqual((await posts(page, 'cursor')).map((m) => m.kind), ['pointer', 'default']);
  });
});

describe('expanded panel', () => {
  it('opens, takes focus, sends with Enter and shows the streamed echo', async () => {
    const page = await ready();
    await takePosts(page);
    await command(page, { action: 'toggleExpand' });
    assert.deepEqual((await posts(page)).map((m) => m.type), ['hitRect', 'focusInput']);
    assert.deepEqual((await posts(page, 'hitRect'))[0], { type: 'hitRect', x: 20, y: 0, width: 460, height: 470, isOpen: true, isTyping: false, botName: 'Chief', callPhase: 'idle' });
    await settled(page);
    assert.deepEqual(await box(page, '#panel'), { x: 20, y: 0, width: 460, height: 470 });
    await command(page, { action: 'focusInput' });
    await page.waitForFunction(() => document.activeElement?.id === 'input');
    await waitForPost(page, 'hitRect', { isTyping: true });
    assert.equal((await posts(page, 'keyWindow')).length, 1);

    await page.keyboard.type('Hello, Chief');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('second line');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.message.assistant.done');
    assert.deepEqual(await page.locator('.bubble-text').allTextContents(), ['Hello, Chief\nsecond line', 'Hello, Chief\nsecond line']);
    assert.equal(await page.inputValue('#input'), '');
    noProblems(page);
  });

  it('asks for the text cursor over fields and the pointing hand over buttons', async () => {
    const page = await ready();
    await command(page, { action: 'toggleExpand' });
    await settled(page);
    await takePosts(page);
    const centre = async (selector) => { const b = await box(page, selector); return [b.x + b.width / 2, b.y + b.height / 2]; };
    await page.mouse.move(...(await centre('#input')));
    await page.mouse.move(...(await centre('#send-button')));
    await page.mouse.move(250, 250);
    await page.evaluate(([x, y]) => window.__onNativeCursorMove(x, y), await centre('#input'));
    await page.evaluate(() => window.__onNativeCursorMove(600, 20));
    assert.deepEqual((await posts(page, 'cursor')).map((m) => m.kind), ['text', 'pointer', 'default', 'text', 'default']);
  });

  it('selects bots with the roster, the arrows and the filterable picker, and closes layers with Escape', async () => {
    const page = await ready();
    await command(page, { action: 'toggleExpand' });
    await page.click('.roster-pill >> text=Tally');
    await waitForPost(page, 'rosterLoaded', { selectedBotId: 'tally' });
    await waitForPost(page, 'hitRect', { botName: 'Tally' });
    await page.focus('#close-button');
    await page.keyboard.press('ArrowRight');
    await waitForPost(page, 'rosterLoaded', { selectedBotId: 'dice' });

    await page.keyboard.press('Control+k');
    await page.waitForFunction(() => document.activeElement?.id === 'picker-input');
    await page.keyboard.type('ch');
    assert.deepEqual(await page.locator('.picker-option .option-name').allTextContents(), ['Chief']);
    await page.keyboard.press('Enter');
    await waitForPost(page, 'rosterLoaded', { selectedBotId: 'chief' });
    assert.equal(await page.locator('#picker').isVisible(), false);

    await page.click('#settings-button');
    await command(page, { action: 'openPicker' });
    const layers = [];
    for (let i = 0; i < 3; i++) {
      await command(page, { action: 'escape' });
      await settled(page);
      layers.push(await page.evaluate(() => ['picker', 'settings', 'panel'].filter((id) => {
        const el = document.getElementById(id);
        return !el.hidden && getComputedStyle(el).visibility === 'visible';
      }).join()));
    }
    assert.deepEqual(layers, ['settings,panel', 'panel', '']);
    noProblems(page);
  });

  it('shows attachment chips with their errors, and captures a region', async () => {
    const page = await ready();
    await command(page, { action: 'toggleExpand' });
    await command(page, { action: 'attachPasted', files: [
      { name: 'plan.pdf', path: '/nowhere/1-0-plan.pdf' },
      { name: 'Photos', error: 'Folders can’t be attached' },
    ] });
    assert.deepEqual(await page.locator('.chip').allTextContents(), ['plan.pdf', 'PhotosFolders can’t be attached']);
    assert.equal(await page.locator('.chip-error').count(), 1);
    await page.click('[aria-label="Remove Photos"]');
    await takePosts(page);
    await page.click('#capture-button');
    assert.deepEqual(await posts(page, 'captureRegion'), [{ type: 'captureRegion' }]);
    assert.equal(await page.isDisabled('#capture-button'), true);
    await command(page, { action: 'screenshotTaken', path: '/nowhere/9-Screenshot.png', name: 'Screenshot.png' });
    assert.deepEqual(await page.locator('.chip-name').allTextContents(), ['plan.pdf', 'Screenshot.png']);
    assert.equal(await page.isDisabled('#capture-button'), false);
  });
});

describe('voice call', () => {
  it('runs a call through the page: meter, echo reply, speaker ring, mute and hang up', async () => {
    const page = await ready();
    await takePosts(page);
    await command(page, { action: 'toggleVoiceCall' });
    assert.equal(await page.locator('#call').isVisible(), true);
    assert.deepEqual((await posts(page)).map((m) => m.type), ['audioStart', 'audioSetMuted', 'hitRect', 'focusInput']);
    assert.equal(await page.textContent('#call-title'), 'Calling Chief…');

    const tone = (level) => {
      const samples = new Int16Array(2400).map((_, i) => Math.round(Math.sin(i / 10) * level * 46000));
      return pcmToBase64(samples);
    };
    await page.evaluate(([quiet, loud]) => {
      window.__onNativeMicFrame(quiet, 0.001);
      for (let i = 0; i < 5; i++) window.__onNativeMicFrame(loud, 0.2);
    }, [tone(0.001), tone(0.2)]);
    await waitForPost(page, 'hitRect', { callPhase: 'live' });
    assert.equal(await page.textContent('#call-caption'), 'Hearing you…');
    assert.ok(Number(await page.locator('#call').evaluate((el) => el.style.getPropertyValue('--mic'))) > 0.5);

    await page.evaluate((quiet) => { for (let i = 0; i < 8; i++) window.__onNativeMicFrame(quiet, 0.001); }, tone(0.001));
    const played = await posts(page, 'audioPlay');
    assert.ok(played.length >= 1 && played.every((m) => typeof m.base64 === 'string' && m.base64.length > 0));
    assert.equal(await page.textContent('#call-caption'), 'Chief is saying it back.');
    await page.click('#skip-button');
    assert.equal((await posts(page, 'audioStopPlayback')).length, 1);
    await page.evaluate("window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0.125)");
    assert.equal(await page.locator('#call').evaluate((el) => el.style.getPropertyValue('--speak')), '0.866');
    await page.evaluate('window.__onNativeSpeakerEnergy && window.__onNativeSpeakerEnergy(0); window.__onNativeSpeechEnded && window.__onNativeSpeechEnded();');
    assert.match(await page.textContent('#call-caption'), /^Listening/);

    await takePosts(page);
    await page.click('#mute-button');
    assert.equal(await page.getAttribute('#mute-button', 'aria-pressed'), 'true');
    await page.click('#hangup-button');
    const callPosts = (await posts(page)).filter((m) => m.type !== 'cursor');
    assert.deepEqual(callPosts.map((m) => m.type === 'hitRect' ? m.callPhase : m.type), ['audioSetMuted', 'audioStop', 'idle']);
    assert.equal(await page.locator('#call').isVisible(), false);
    assert.equal(await page.locator('#chat').isVisible(), true);
    noProblems(page);
  });
});

describe('settings screen', () => {
  it('draws every control from the app\'s answer and sends one change at a time', async () => {
    const page = await ready();
    await command(page, { action: 'toggleExpand' });
    await takePosts(page);
    await page.click('#settings-button');
    assert.deepEqual(await posts(page, 'settingsGet'), [{ type: 'settingsGet' }]);
    const sounds = page.locator('[role=switch]').first();
    assert.equal(await sounds.isDisabled(), true, 'nothing to change before the app has answered');

    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, launchAtLogin: true, launchNeedsApproval: true, elevenKey: '••••abcd', note: 'Login item: needs approval' } });
    assert.equal(await sounds.getAttribute('aria-checked'), 'true');
    await sounds.click();
    assert.deepEqual((await posts(page, 'settingsSet')).at(-1), { type: 'settingsSet', key: 'sounds', value: false });
    assert.equal(await sounds.getAttribute('aria-checked'), 'true', 'unchanged until the app answers');
    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, sounds: false } });
    assert.equal(await sounds.getAttribute('aria-checked'), 'false');

    await page.click('[role=radio] >> text=Always');
    await page.selectOption('select', 'dice');
    assert.deepEqual((await posts(page, 'settingsSet')).slice(-2).map((m) => [m.key, m.value]), [['usageRazod', 'always'], ['defaultBot', 'dice']]);
    assert.equal(await page.inputValue('select'), '', 'the select shows the stored value');
    assert.equal(await page.isVisible('text=Login item: needs approval'), false, 'a note lasts for one answer');

    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, launchAtLogin: true, launchNeedsApproval: true, elevenKey: '••••abcd', note: 'Login item: needs approval' } });
    assert.equal(await page.isVisible('text=Login item: needs approval'), true);
    await page.click('text=Open Login Items');
    assert.deepEqual((await posts(page, 'openLoginItems')).length, 1);
    assert.equal(await page.isVisible('text=Stored key ••••abcd'), true);

    await page.fill('[aria-label="ElevenLabs API key"]', 'sk_test_1234');
    await page.click('text=Save key');
    assert.deepEqual(await posts(page, 'elevenKeySave'), [{ type: 'elevenKeySave', key: 'sk_test_1234' }]);
    assert.equal(await page.inputValue('[aria-label="ElevenLabs API key"]'), '');
    for (const [answer, text] of [
      [{ state: 'verifying' }, 'Checking the key with ElevenLabs…'],
      [{ state: 'error', code: 500 }, 'ElevenLabs answered with HTTP 500.'],
      [{ state: 'storage' }, 'The key works, but it couldn’t be stored in the keyring.'],
      [{ state: 'valid' }, 'Key saved. Calls now use ElevenLabs transcription.'],
    ]) {
      await command(page, { action: 'elevenKey', ...answer });
      assert.equal(await page.textContent('.key-block .status'), text);
    }
    await page.click('.key-line >> text=Remove');
    assert.equal((await posts(page, 'elevenKeyRemove')).length, 1);
    noProblems(page);
  });

  it('shows every update phase and offers its action', async () => {
    const page = await ready();
    await page.click('#notch-pouch');
    await page.click('#settings-button');
    await command(page, { action: 'settings', data: FRESH_SETTINGS });
    await takePosts(page);
    const phases = [
      [{ phase: 'idle' }, 'Updates', 'Check for updates', 'updateCheck'],
      [{ phase: 'checking' }, 'Checking for updates…', null],
      [{ phase: 'available', version: '1.5.0', notes: 'Faster - smaller' }, 'Quorin 1.5.0 is available', 'Download', 'updateDownload'],
      [{ phase: 'downloading', version: '1.5.0', progress: 0.62 }, 'Downloading 1.5.0… 62 %', null],
      [{ phase: 'verifying', version: '1.5.0' }, 'Verifying 1.5.0…', null],
      [{ phase: 'ready', version: '1.5.0' }, 'Quorin 1.5.0 is ready', 'Restart now', 'updateInstall'],
      [{ phase: 'restarting' }, 'Restarting…', null],
      [{ phase: 'current', version: '1.4.0' }, 'Quorin is up to date', 'Check for updates', 'updateCheck'],
      [{ phase: 'error', message: 'The update feed is not published yet.' }, 'The update didn’t work', 'Try again', 'updateCheck'],
      [{ phase: 'error', message: 'Couldn\'t install the update: couldn\'t start the installer', staged: '1.5.0' }, 'The update didn’t work', 'Restart now', 'updateInstall'],
    ];
    for (const [state, title, label, message] of phases) {
      await command(page, { action: 'update', state });
      assert.equal(await page.textContent('.update-title'), title);
      const action = page.locator('.update-actions .small-button');
      assert.equal(await action.isVisible(), label !== null, title);
      if (label) {
        assert.equal(await action.textContent(), label);
        await action.click();
        assert.equal((await takePosts(page)).at(-1).type, message);
      }
    }
    await command(page, { action: 'update', state: { phase: 'downloading', version: '1.5.0', progress: 0.62 } });
    assert.equal(await page.getAttribute('.progress', 'aria-valuenow'), '62');
    await command(page, { action: 'update', state: { phase: 'error', message: 'The update feed is not published yet.' } });
    assert.equal(await page.textContent('.update-detail'), 'The update feed is not published yet.');
  });

  it('a package-managed copy says where updates come from and offers no check', async () => {
    const page = await ready();
    await page.click('#notch-pouch');
    await page.click('#settings-button');
    const note = 'Updates come from your package manager.';
    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, autoUpdate: false, updateNote: note } });
    assert.equal(await page.textContent('.update-title'), 'Updates');
    assert.equal(await page.textContent('.update-detail'), note);
    assert.equal(await page.locator('.update-actions .small-button').isVisible(), false);
    const autoUpdate = page.locator('.row', { hasText: 'Automatic updates' }).locator('button');
    assert.equal(await autoUpdate.isDisabled(), true);
    // Without the note the section is the updater's again.
    await command(page, { action: 'settings', data: FRESH_SETTINGS });
    assert.equal(await page.locator('.update-actions .small-button').isVisible(), true);
    assert.equal(await autoUpdate.isDisabled(), false);
    noProblems(page);
  });

  it('shares the usage card as a PNG and shows the answer; quits', async () => {
    const page = await ready();
    await page.click('#notch-pouch');
    await page.click('#settings-button');
    await command(page, { action: 'settings', data: FRESH_SETTINGS });
    await page.click('.usage-block >> text=Save');
    const [request] = await posts(page, 'shareUsage');
    assert.equal(request.action, 'save');
    const png = Buffer.from(request.png, 'base64');
    assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
    assert.equal(png.readUInt32BE(16), 1200);
    assert.equal(png.readUInt32BE(20), 630);
    assert.match(request.text, /^\d+ messages? in two weeks/);
    assert.equal(await page.isDisabled('.usage-block >> text=Copy'), true, 'one share at a time');
    await command(page, { action: 'usageShared', ok: true, share: 'save', message: '' });
    assert.equal(await page.textContent('.usage-block .status'), 'Saved to your Downloads folder.');
    await command(page, { action: 'usageShared', ok: false, share: 'copy', message: 'Couldn\'t make the image.' });
    assert.equal(await page.textContent('.usage-block .status'), 'Couldn\'t make the image.');
    await page.click('text=Quit Quorin');
    assert.deepEqual(await posts(page, 'quitApp'), [{ type: 'quitApp' }]);
  });
});

describe('without the app', () => {
  it('works in a plain browser: no handler, chat through the server, settings explain themselves', async () => {
    const page = await ready({ host: false });
    await page.click('#notch-pouch');
    await page.fill('#input', 'plain');
    await page.press('#input', 'Enter');
    await page.waitForSelector('.message.assistant.done');
    await page.click('#settings-button');
    assert.equal(await page.isVisible('text=Settings are kept by the Quorin app.'), true);
    assert.equal(await page.isDisabled('#capture-button'), true);
    noProblems(page);
  });

  it('says so when it has no token', async () => {
    const page = await ready({ token: null });
    await page.click('#notch-pouch');
    assert.equal(await page.textContent('.empty-text'), 'This page isn’t connected to the Quorin app.');
  });
});

describe('quality', () => {
  it('runs no timer, frame loop or animation while idle, also after a call and a reply', async () => {
    const page = await ready();
    await command(page, { action: 'toggleExpand' });
    await page.fill('#input', 'hi');
    await page.press('#input', 'Enter');
    await page.waitForSelector('.message.assistant.done');
    await command(page, { action: 'toggleVoiceCall' });
    await page.evaluate(() => window.__onNativeMicFrame('AAAA', 0));
    await command(page, { action: 'toggleVoiceCall' });
    await command(page, { action: 'toggleExpand' });
    await page.evaluate(tuckScript(false, false));
    await settled(page);
    await page.waitForFunction(() => window.__pending().frames === 0);
    assert.deepEqual(await page.evaluate(() => window.__pending()), { timeouts: 0, intervals: 0, frames: 0 });
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0);
  });

  it('can be used with the keyboard alone', async () => {
    const page = await ready();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'notch-pouch');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'input');
    const reached = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Shift+Tab');
      reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
    }
    assert.deepEqual(reached, ['capture-button', 'Dice', 'Tally', 'Chief', 'close-button', 'settings-button', 'call-button', 'bot-button']);
    await page.keyboard.press('Escape');
    assert.equal((await posts(page, 'hitRect')).at(-1).isOpen, false);
    await page.waitForFunction(() => document.activeElement === document.body, null, { timeout: 2000 });
  });

  it('respects reduced motion', async () => {
    const page = await ready();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const durations = await page.evaluate(() => ['notch-pouch', 'panel'].map((id) => getComputedStyle(document.getElementById(id)).transitionDuration));
    for (const list of durations) for (const d of list.split(', ')) assert.ok(parseFloat(d) <= 0.001, list);
  });

  it('never puts text straight on the desktop, and keeps it legible on its own surfaces', async () => {
    const page = await ready();
    await command(page, { action: 'settings', data: { ...FRESH_SETTINGS, elevenKey: '••••abcd', note: 'Login item: denied' } });
    const check = () => page.evaluate(() => {
      const parse = (c) => (c.match(/[\d.]+/g) ?? []).map(Number);
      const luminance = ([r, g, b]) => {
        const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      const over = (top, bottom) => {
        const a = top[3] ?? 1;
        return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a));
      };
      const problems = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        if (!node.textContent.trim() || !el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
        // Background: the colours behind the text, from the nearest opaque one up.
        const layers = [];
        let opaque = null;
        for (let e = el; e && !opaque; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c.length === 4 && c[3] === 0) continue;
          if (c.length === 3 || c[3] === 1) opaque = c.slice(0, 3);
          else layers.push(c);
        }
        if (!opaque) { problems.push(`on the desktop: "${node.textContent.trim()}"`); continue; }
        const background = layers.reverse().reduce((acc, c) => over(c, acc), opaque);
        const color = over(parse(getComputedStyle(el).color), background);
        const [l1, l2] = [luminance(color), luminance(background)].sort((a, b) => b - a);
        const ratio = (l1 + 0.05) / (l2 + 0.05);
        if (ratio < 4.5) problems.push(`${ratio.toFixed(2)}: "${node.textContent.trim().slice(0, 40)}"`);
      }
      return problems;
    });
    assert.deepEqual(await check(), [], 'collapsed');
    await command(page, { action: 'toggleExpand' });
    await settled(page);
    assert.deepEqual(await check(), [], 'chat');
    await page.click('#settings-button');
    await settled(page);
    for (const y of [0, 400, 800, 2000]) {
      await page.evaluate((top) => { document.querySelector('.settings-scroll').scrollTop = top; }, y);
      assert.deepEqual(await check(), [], `settings at ${y}`);
    }
  });
});
