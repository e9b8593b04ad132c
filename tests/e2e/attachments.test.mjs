import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  commandCount, dragRegion as dragRegionOn, launchWithPuppet, nextCommand, orderPuppet as order,
  puppetEvents as events, sleep, startX, waitFor, x,
} from './harness.mjs';

// The application with the puppet page, on a desktop of the test's own: a
// downloads folder, no session bus, and a handler (the user's default, so it
// wins over any installed browser) that records what would have been opened
// in a browser or a file manager.
let app;
let display;
const desk = mkdtempSync(path.join(os.tmpdir(), 'quorin-desk-'));
const downloads = path.join(desk, 'Saved Pictures');
const opened = path.join(desk, 'opened');
// Staged files go to the attachments folder under the desktop's
// XDG_DATA_HOME; the test removes what it made there.
const madeFiles = [];

before(async () => {
  mkdirSync(downloads);
  mkdirSync(path.join(desk, 'config'));
  mkdirSync(path.join(desk, 'data/applications'), { recursive: true });
  writeFileSync(path.join(desk, 'record.sh'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(path.join(desk, 'record.sh'), 0o755);
  writeFileSync(path.join(desk, 'data/applications/quorin-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${desk}/record.sh %u\n` +
    'MimeType=x-scheme-handler/https;inode/directory;\n');
  writeFileSync(path.join(desk, 'config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=quorin-recorder.desktop\n' +
    'inode/directory=quorin-recorder.desktop\n');
  writeFileSync(path.join(desk, 'config/user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  display = await startX();
  app = await launchWithPuppet(display, {
    XDG_CONFIG_HOME: path.join(desk, 'config'),
    XDG_DATA_HOME: path.join(desk, 'data'),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${desk}/no-bus`,
  });
});
after(async () => {
  if (app?.exitCode === null) app.kill('SIGTERM');
  for (const file of madeFiles) rmSync(file, { force: true });
  rmSync(desk, { recursive: true, force: true });
});


const dragRegion = (seen) => dragRegionOn(display, seen);

const PNG = execFileSync('convert', ['-size', '6x4', 'xc:#3366cc', 'png:-']);

function recorded() {
  return existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
}


test('"captureRegion" writes the dragged region into the attachments folder and focuses the panel', async () => {
  const seen = await commandCount();
  await order('post', { type: 'captureRegion' });
  const answer = await dragRegion(seen);
  madeFiles.push(answer.path);
  assert.equal(answer.action, 'screenshotTaken');
  assert.equal(answer.name, 'Screenshot.png');
  assert.equal(path.dirname(answer.path), path.join(desk, 'data', 'Zarvo Diduz', 'attachments'));
  assert.match(path.basename(answer.path), /^\d+-Screenshot\.png$/);
  assert.deepEqual(readFileSync(answer.path).subarray(0, 8), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  // The tool runs under the user's usual umask; the picture is theirs alone.
  assert.equal(statSync(answer.path).mode & 0o777, 0o600);
  assert.equal(statSync(path.dirname(answer.path)).mode & 0o777, 0o700);
  const focused = x(display, 'xdotool', 'getwindowfocus', 'getwindowname');
  assert.equal(focused.trim(), 'Quorin panel');
});

test('Escape in the selection answers "screenshotCancelled"', async () => {
  const seen = await commandCount();
  await order('post', { type: 'captureRegion' });
  const answer = await waitFor(async () => {
    x(display, 'xdotool', 'keydown', 'Escape', 'sleep', '0.4', 'keyup', 'Escape');
    await sleep(500);
    return (await events('command')).slice(seen).map((e) => e.detail)
      .find((c) => c.action.startsWith('screenshot'));
  }, 20000, 'the cancelled capture');
  assert.deepEqual(answer, { action: 'screenshotCancelled' });
});

test('"shareUsage" saves into Downloads twice a day and shows the folder once', async () => {
  const seen = await commandCount();
  const png = PNG.toString('base64');
  await order('post', { type: 'shareUsage', action: 'save', png, text: '' });
  await order('post', { type: 'shareUsage', action: 'save', png, text: '' });
  await waitFor(async () => (await events('command')).slice(seen)
    .filter((e) => e.detail.action === 'usageShared').length === 2, 10000, 'two answers');
  const answers = (await events('command')).slice(seen).map((e) => e.detail).filter((c) => c.action === 'usageShared');
  assert.deepEqual(answers, Array(2).fill({ action: 'usageShared', ok: true, share: 'save', message: '' }));
  const d = new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  assert.deepEqual(readFileSync(path.join(downloads, `Quorin usage ${day}.png`)), PNG);
  assert.deepEqual(readFileSync(path.join(downloads, `Quorin usage ${day} 2.png`)), PNG);
  await waitFor(() => recorded().length >= 1, 10000, 'the folder to be shown');
  await sleep(1000);
  assert.deepEqual(recorded(), [downloads], 'saves in a row show the folder once');
});

test('"shareUsage" saves past a name taken by a link that leads nowhere', async () => {
  const d = new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  symlinkSync(path.join(desk, 'nowhere'), path.join(downloads, `Quorin usage ${day} 3.png`));
  const seen = await commandCount();
  await order('post', { type: 'shareUsage', action: 'save', png: PNG.toString('base64'), text: '' });
  assert.deepEqual(await nextCommand(['usageShared'], seen), { action: 'usageShared', ok: true, share: 'save', message: '' });
  assert.deepEqual(readFileSync(path.join(downloads, `Quorin usage ${day} 4.png`)), PNG);
  assert.equal(existsSync(path.join(desk, 'nowhere')), false, 'nothing is written through the link');
});

test('"shareUsage" without a picture answers the failure text', async () => {
  const seen = await commandCount();
  await order('post', { type: 'shareUsage' });
  const answer = await nextCommand(['usageShared'], seen);
  assert.deepEqual(answer, { action: 'usageShared', ok: false, share: 'copy', message: "Couldn't make the image." });
});

test('"shareUsage" for X copies the picture and opens the post page with 280 characters', async () => {
  rmSync(opened, { force: true });
  const units = ['a', 'e\u0301', '\u{1F469}\u200D\u{1F4BB}', '\u{1F1EF}\u{1F1F5}', 'n\u0303', ' '];
  const text = Array.from({ length: 300 }, (_, i) => units[i % units.length]).join('');
  const seen = await commandCount();
  await order('post', { type: 'shareUsage', action: 'x', png: PNG.toString('base64'), text });
  assert.deepEqual(await nextCommand(['usageShared'], seen), { action: 'usageShared', ok: true, share: 'x', message: '' });
  const [url] = await waitFor(() => recorded().length && recorded(), 10000, 'the post page');
  const prefix = `https://${process.env.QUORIN_SHARE_HOST ?? 'x.com'}/intent/post?text=`;
  assert.ok(url.startsWith(prefix), url);
  const posted = decodeURIComponent(url.slice(prefix.length));
  const graphemes = [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(text)].map((s) => s.segment);
  assert.equal(posted, graphemes.slice(0, 280).join(''));
  const onClipboard = execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'image/png'],
    { env: { ...process.env, DISPLAY: display } });
  assert.deepEqual(onClipboard, PNG);
});
