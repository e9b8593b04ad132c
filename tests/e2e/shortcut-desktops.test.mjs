// The toggle key on the desktops people use, one after another on the same
// display, each time with another application's window focused. Xfce's
// xfwm4 holds Alt+Space on the root window for its window menu, and on KDE
// Plasma KRunner holds it (a client of the test's own grabs it first): there
// the application opens with Ctrl+Alt+Space and says so once in a desktop
// notification. GNOME's mutter binds its window menu on each window's frame,
// below the application's grab on the root window: Alt+Space stays in effect.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  bootstrapStatus, findWindow, isRunning, launchWithPuppet, orderPuppet as order, puppetEvents as events, sleep, startMutterX11,
  startNotificationService, startSessionBus, startX, waitFor, waitForWindowManager, x,
} from './harness.mjs';

let display;
let bus;
let notices;
const helpers = [];

const toggles = async () => (await events('command')).filter((e) => e.detail.action === 'toggleExpand').length;

function run(program, args) {
  const child = spawn(program, args, {
    env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  helpers.push(child);
  return child;
}

async function stop(child) {
  if (!isRunning(child.pid)) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

const desktops = {
  mutter: { key: 'alt+space', label: 'Alt+Space', start: () => startMutterX11(display, bus) },
  xfwm4: { key: 'ctrl+alt+space', label: 'Ctrl+Alt+Space', start: async () => {
    const xfwm4 = run('xfwm4', ['--compositor=off', '--sm-client-disable']);
    await waitForWindowManager(display, 'xfwm4');
    return xfwm4;
  } },
  'KRunner-style': { key: 'ctrl+alt+space', label: 'Ctrl+Alt+Space', start: async () => {
    const holder = run(process.env.QUORIN_KEY_HOLDER, []);
    let out = '';
    holder.stdout.on('data', (d) => { out += d; });
    await waitFor(() => out.includes('ready'), 5000, 'the key holder');
    return holder;
  } },
};

before(async () => {
  display = await startX();
  bus = await startSessionBus();
  ({ notices } = await startNotificationService(bus));
});

after(() => {
  for (const child of helpers) child.kill('SIGKILL');
});

for (const [name, { key, label, start }] of Object.entries(desktops)) {
  test(`${name}: ${label} opens the panel from another application's window, and the user knows the key`, async () => {
    const desktop = await start();
    const seen = notices.length;
    const app = await launchWithPuppet(display, { DBUS_SESSION_BUS_ADDRESS: bus });
    const other = run('xev', ['-geometry', '300x300+100+400', '-event', 'keyboard']);
    let typed = '';
    other.stdout.on('data', (d) => { typed += d; });
    try {
      await order('post', { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false });
      const window = await findWindow(display, '^Event Tester$', { visible: true, timeoutMs: 8000 });
      x(display, 'xdotool', 'windowactivate', '--sync', window);
      // A person presses keys a moment after a window took the focus; mutter
      // may still hold the keyboard while it settles the change.
      await sleep(500);

      const before = await toggles();
      x(display, 'xdotool', 'key', key);
      // Now and then mutter still holds the keyboard for itself at that
      // moment, and the press reaches no client at all: a person presses
      // again, and so does the test, once.
      try {
        await waitFor(async () => (await toggles()) > before, 2000, `${label} to toggle the panel`);
      } catch {
        x(display, 'xdotool', 'key', key);
        await waitFor(async () => (await toggles()) > before, 8000, `${label} to toggle the panel`);
      }
      assert.doesNotMatch(typed, /space/, 'the key went to the application, not to the window');

      await order('post', { type: 'settingsGet' });
      const settings = await waitFor(async () => (await events('command'))
        .filter((e) => e.detail.action === 'settings').at(-1)?.detail.data, 8000, 'the settings');
      assert.equal(settings.toggleShortcutLabel, label);
      if (label === 'Alt+Space') {
        assert.equal(settings.shortcutNotice, '');
        assert.equal(notices.length, seen, 'nothing to tell');
      } else {
        assert.equal(notices.length, seen + 1, 'one notification');
        assert.equal(notices[seen].summary, `Quorin opens with ${label}`);
        assert.equal(settings.shortcutNotice, notices[seen].body);
      }
    } finally {
      other.kill();
      await stop(app);
      await waitFor(async () => (await bootstrapStatus()) === null, 5000, 'the port to close');
      await stop(desktop);
    }
  });
}
