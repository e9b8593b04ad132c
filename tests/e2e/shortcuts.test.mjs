// The toggle and voice-call shortcuts under openbox with its stock
// configuration, which binds Alt+Space to its window menu; a private session
// bus with a notification service of the test's own; actions handed to the
// running copy from the command line.
import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  bootstrapStatus, copyBundle, isRunning, launchApp, orderPuppet as order, puppetEvents as events, sleep,
  startNotificationService, startSessionBus, startX, waitFor, waitForOutput, waitForWindowManager, x,
} from './harness.mjs';

let display;
let bus;
let otherBus;
let bundle;
let home;
let app;
let notices;
const helpers = [];
const dirs = [];

const env = () => ({ DBUS_SESSION_BUS_ADDRESS: bus, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') });

function helper(program, args, extraEnv = {}) {
  const child = spawn(program, args, { env: { ...process.env, DISPLAY: display, ...extraEnv }, stdio: ['ignore', 'pipe', 'ignore'] });
  helpers.push(child);
  return child;
}

// Runs the bundle's executable with `args` and resolves with its exit code
// and output once it has exited.
function runQuorin(args, busAddress) {
  return new Promise((resolve) => {
    const child = spawn(path.join(bundle, 'Contents/MacOS/Quorin'), args, {
      env: { ...process.env, ...env(), DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: busAddress },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let output = '';
    child.stderr.on('data', (d) => { output += d; });
    child.on('exit', (code) => resolve({ code, output }));
  });
}

const commandCount = async (action) => (await events('command')).filter((e) => e.detail.action === action).length;
const expectCommand = async (action, before, what) =>
  waitFor(async () => (await commandCount(action)) > before, 8000, what);

// The page reports itself as a page does once it is up.
const pageIsUp = () => order('post', { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false });

async function launch() {
  app = launchApp(bundle, display, env());
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  await waitFor(async () => (await events('loaded')).length > 0, 15000, 'the page to load');
}

async function lastSettings() {
  const settings = (await events('command')).filter((e) => e.detail.action === 'settings');
  return settings.at(-1)?.detail.data;
}

async function setSetting(key, value) {
  const before = (await events('command')).filter((e) => e.detail.action === 'settings').length;
  await order('post', { type: 'settingsSet', key, value });
  await waitFor(async () => (await events('command')).filter((e) => e.detail.action === 'settings').length > before,
    8000, `the settings answer to ${key}`);
  return lastSettings();
}

before(async () => {
  display = await startX();
  helper('openbox', ['--sm-disable']);
  await waitForWindowManager(display, 'openbox');
  bus = await startSessionBus();
  otherBus = await startSessionBus();
  ({ notices } = await startNotificationService(bus));
  home = mkdtempSync(path.join(os.tmpdir(), 'quorin-home-'));
  dirs.push(home);
  bundle = copyBundle({ folder: new URL('./puppet', import.meta.url).pathname });
  await launch();
  await pageIsUp();
});

after(() => {
  if (app && isRunning(app.pid)) app.kill('SIGKILL');
  for (const child of helpers) child.kill();
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

test('with Alt+Space held by openbox, Control+Alt+Space opens the panel and the user is told once', async () => {
  await waitFor(() => notices.length > 0, 8000, 'the notification');
  assert.equal(notices[0].app, 'Quorin');
  assert.equal(notices[0].summary, 'Quorin opens with Ctrl+Alt+Space');
  assert.match(notices[0].body, /^Alt\+Space is taken by another application, often the window manager, so Quorin opens with Ctrl\+Alt\+Space\./);

  const toggles = await commandCount('toggleExpand');
  x(display, 'xdotool', 'key', 'ctrl+alt+space');
  await expectCommand('toggleExpand', toggles, 'the stand-in key to toggle the panel');

  await order('post', { type: 'settingsGet' });
  await waitFor(async () => (await lastSettings())?.toggleShortcut === '<Control><Alt>space', 8000, 'the settings answer');
  const settings = await lastSettings();
  assert.equal(settings.toggleShortcutLabel, 'Ctrl+Alt+Space');
  assert.equal(settings.shortcutNotice, notices[0].body);
  assert.equal(settings.callShortcut, '<Control><Shift>g');
  assert.equal(notices.length, 1, 'one notification');
});

test('Quorin --toggle and --voice-call from another process act in the running copy and exit 0', async () => {
  const toggles = await commandCount('toggleExpand');
  const toggle = await runQuorin(['--toggle'], bus);
  assert.deepEqual(toggle, { code: 0, output: '' });
  await expectCommand('toggleExpand', toggles, 'the toggle from the command line');

  const calls = await commandCount('toggleVoiceCall');
  assert.equal((await runQuorin(['--voice-call'], bus)).code, 0);
  await expectCommand('toggleVoiceCall', calls, 'the call from the command line');

  // Another session bus (another user's, or another login) sees no copy.
  const elsewhere = await runQuorin(['--voice-call'], otherBus);
  assert.equal(elsewhere.code, 1);
  assert.match(elsewhere.output, /Quorin is not running/);
  await sleep(500);
  assert.equal(await commandCount('toggleVoiceCall'), calls + 1);
});

test('a shortcut chosen in the page works at once; one held by another client is refused with a note', async () => {
  let settings = await setSetting('toggleShortcut', '<Control><Alt>k');
  assert.equal(settings.toggleShortcut, '<Control><Alt>k');
  assert.equal(settings.note, undefined);
  assert.equal(settings.shortcutNotice, '');
  let toggles = await commandCount('toggleExpand');
  x(display, 'xdotool', 'key', 'ctrl+alt+k');
  await expectCommand('toggleExpand', toggles, 'the new key to toggle the panel');

  // Openbox holds Control+Alt+Left for its desktops.
  settings = await setSetting('toggleShortcut', '<Control><Alt>Left');
  assert.equal(settings.note, 'Ctrl+Alt+Left is taken by another application; Ctrl+Alt+K stays in effect.');
  assert.equal(settings.toggleShortcut, '<Control><Alt>k');
  toggles = await commandCount('toggleExpand');
  x(display, 'xdotool', 'key', 'ctrl+alt+k');
  await expectCommand('toggleExpand', toggles, 'the kept key to toggle the panel');
});

test('with no copy running, --toggle starts one that keeps the chosen key and opens the panel once its page is up', async () => {
  app.kill('SIGTERM');
  await app.exit();
  await waitFor(async () => (await bootstrapStatus()) === null, 5000, 'the port to close');

  const child = spawn(path.join(bundle, 'Contents/MacOS/Quorin'), ['--toggle'], {
    env: { ...process.env, ...env(), DISPLAY: display, ZARVO_RAZOD_DEBUG: '1' }, stdio: ['ignore', 'ignore', 'pipe'],
  });
  helpers.push(child);
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  await waitFor(() => output.includes('[ZarvoRazod] server verified'), 15000, 'the new copy');
  await waitFor(async () => (await events('loaded')).length > 0, 15000, 'the page to load');
  await sleep(500);
  assert.equal(await commandCount('toggleExpand'), 0, 'nothing is sent before the page reports itself');
  await pageIsUp();
  await expectCommand('toggleExpand', 0, 'the toggle once the page is up');

  const toggles = await commandCount('toggleExpand');
  x(display, 'xdotool', 'key', 'ctrl+alt+k');
  await expectCommand('toggleExpand', toggles, 'the chosen key after the restart');
  assert.equal(notices.length, 1, 'no new notification: the chosen key is in effect');
  child.kill('SIGTERM');
});
