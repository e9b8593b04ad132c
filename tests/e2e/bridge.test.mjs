import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  launchWithPuppet, orderPuppet as order, puppet, puppetEvents as events, sleep, startX, waitFor,
} from './harness.mjs';

// The application runs once, with the puppet page in its panel; each test
// orders the page about and reads what it saw.
let app;
let display;
let readyAt; // when the server was verified and the panel built, roughly

before(async () => {
  display = await startX();
  app = await launchWithPuppet(display, { ZARVO_RAZOD_MOCK_CAPTURE_DEVICES: '1' });
  readyAt = app.readyAt;
});
after(async () => {
  if (app.exitCode === null) app.kill('SIGTERM');
});

test('the panel hangs from the top edge, centred, with the page inside', async () => {
  const info = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const line = info.split('\n').find((l) => l.includes('"Quorin panel"'));
  assert.match(line, / 500x500\+506\+0 /);
  const [loaded] = await events('loaded');
  assert.equal(loaded.detail.href, 'http://127.0.0.1:4789/?native=1');
  assert.deepEqual([loaded.detail.width, loaded.detail.height], [500, 500]);
});

test('the page holds this launch token before its scripts run', async () => {
  const [loaded] = await events('loaded');
  const { token } = await puppet('/events');
  assert.match(token, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(loaded.detail.token, token);
});

test('the notch geometry reaches the page once it can listen', async () => {
  // Reports go out 0.7, 1.6 and 3.0 s after the panel is built; one sent
  // before the page has defined its command function is lost by design.
  // Only reports well clear of the moment the page loaded are judged.
  // On a busy machine the panel may be built a little after `readyAt`, so
  // the reports that must come are waited for rather than timed.
  await sleep(Math.max(0, readyAt + 3500 - Date.now()));
  const [loaded] = await events('loaded');
  const due = [0.7, 1.6, 3.0].map((t) => readyAt + t * 1000);
  const surely = due.filter((t) => t > loaded.at + 300).length;
  const possibly = due.filter((t) => t > loaded.at - 1000).length;
  const geometry = async () => (await events('command')).filter((e) => e.detail.action === 'setRazodGeometry');
  await waitFor(async () => (await geometry()).length >= surely, 5000, `${surely} geometry reports`).catch(() => {});
  const reports = await geometry();
  for (const report of reports)
    assert.deepEqual(report.detail, { action: 'setRazodGeometry', razodWidth: 185, razodHeight: 32, hasHardwareRazod: false });
  assert.ok(reports.length >= surely && reports.length <= possibly,
    `${reports.length} reports, page loaded ${loaded.at - readyAt} ms after the panel`);
});

test('page messages reach the controller and its answers come back in order', async () => {
  const before = (await events('command')).length;
  await order('post', { type: 'focusInput' });
  await order('post', { type: 'hitRect', isOpen: true });
  await order('post', { type: 'focusInput' });
  await waitFor(async () => (await events('command')).length >= before + 2, 5000, 'two answers');
  const answers = (await events('command')).slice(before).map((e) => e.detail.action);
  assert.deepEqual(answers, ['focusInput', 'focusInput']);
  // The panel took keyboard focus for the page.
  const focused = execFileSync('xdotool', ['getwindowfocus', 'getwindowname'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(focused.trim(), 'Quorin panel');
});

test('other origins, new windows and downloads are refused; about:blank is allowed', async () => {
  await order('frame', 'http://127.0.0.1:4790/foreign-frame');
  await order('frame', 'about:blank');
  await order('frame', 'http://127.0.0.1:4789/frame');
  await order('open', 'http://127.0.0.1:4790/popup');
  await order('navigate', 'http://localhost:4789/elsewhere');
  await order('navigate', 'http://127.0.0.1:4790/foreign-page');
  await waitFor(async () => (await events('frameLoaded')).some((e) => e.detail.url === 'about:blank'), 5000, 'about:blank');
  await waitFor(async () => (await events('frameLoaded')).some((e) => e.detail.url.endsWith('/frame')), 5000, 'the own frame');
  await order('ping');
  await waitFor(async () => (await events('ping')).length > 0, 5000, 'the page to answer after the navigations');
  const { foreignHits, events: all } = await puppet('/events');
  assert.deepEqual(foreignHits, []);
  // Still the first document: no navigation went through.
  const instances = new Set(all.map((e) => e.instance));
  assert.equal(instances.size, 1);
});

test('the microphone is granted to the page, the camera is not', async () => {
  await order('media', { audio: true });
  await order('media', { video: true });
  await waitFor(async () => (await events('media')).length === 2, 10000, 'both media answers');
  const answers = Object.fromEntries((await events('media')).map((e) => [Object.keys(e.detail.constraints)[0], e.detail]));
  assert.equal(answers.video.ok, false);
  assert.equal(answers.video.error, 'NotAllowedError');
  assert.equal(answers.audio.ok, true, JSON.stringify(answers.audio));
});

test('"quitApp" ends the application through its termination', async () => {
  await order('post', { type: 'quitApp' });
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
});
