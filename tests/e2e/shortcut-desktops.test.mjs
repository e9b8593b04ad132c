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
  bootstrapStatus, findWindow, isRunning, launchWithPuppet, orderPuppet as order, puppetEvents as events, startMutterX11,
  startNotificationService, startSessionBus, startX, waitFor, waitForWindowManager, x,
} from './harness.mjs';

let display;
let bus;
let notices;
const helpers = [];

const toggles = async () => (await events('command')).filter((e) => e.detail.action === 'toggleExpand').length;

// What xev prints of the space bar reaching its window.
const SPACE_TYPED = /keysym 0x20, space/;

// Whether xev's window holds the focus with no client holding the keyboard:
// the last focus event xev printed gave its window the focus, either
// outright or as a grab of the keyboard ended.
function keyboardFree(printed) {
  const last = [...printed.matchAll(/(Focus(?:In|Out)) event,[^]*?mode (Notify\w+)/g)].at(-1);
  return last?.[1] === 'FocusIn' && ['NotifyNormal', 'NotifyUngrab'].includes(last[2]);
}

// xev's events in short: "KeyPress Alt_L, FocusOut NotifyGrab".
const summary = (printed) => printed.split(/^(?=\w+ event,)/m).map((event) => {
  const kind = event.match(/^(\w+) event,/)?.[1];
  const what = event.match(/keysym 0x\w+, (\w+)\)/)?.[1] ?? event.match(/mode (Notify\w+)/)?.[1];
  return kind && [kind, what].filter(Boolean).join(' ');
}).filter(Boolean).join(', ');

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
  // No window manager runs beside the holder: the window takes the focus itself.
  'KRunner-style': { key: 'ctrl+alt+space', label: 'Ctrl+Alt+Space', focus: 'windowfocus', start: async () => {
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

for (const [name, { key, label, start, focus = 'windowactivate' }] of Object.entries(desktops)) {
  test(`${name}: ${label} opens the panel from another application's window, and the user knows the key`, async (t) => {
    const desktop = await start();
    const seen = notices.length;
    const app = await launchWithPuppet(display, { DBUS_SESSION_BUS_ADDRESS: bus });
    const other = run('xev', ['-geometry', '300x300+100+400', '-event', 'keyboard', '-event', 'focus']);
    let typed = '';
    other.stdout.on('data', (d) => { typed += d; });
    try {
      await order('post', { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false });
      const window = await findWindow(display, '^Event Tester$', { visible: true, timeoutMs: 8000 });
      x(display, 'xdotool', focus, '--sync', window);

      // The application holds its key from before its server starts, which
      // the launch waited for. A person presses it once the window shows the
      // focus; the press toggles the panel and never reaches the window.
      // Mutter may hold the keyboard for a moment after a focus change: a
      // press that reaches neither is pressed again, as a person would.
      const before = await toggles();
      for (let press = 1; ; ++press) {
        await waitFor(() => keyboardFree(typed), 8000, 'the window to have the focus, with the keyboard free');
        const mark = typed.length;
        x(display, 'xdotool', 'key', key);
        let toggled = true;
        try {
          await waitFor(async () => (await toggles()) > before, 2000, `${label} to toggle the panel`);
        } catch (error) {
          if (press === 3) throw error;
          toggled = false;
          const said = app.output.split('\n').filter((line) => line.includes('hot key')).join('; ');
          t.diagnostic(`press ${press} toggled nothing; the window saw: ${summary(typed.slice(mark)) || 'nothing'}; ` +
            `the application said: ${said || 'nothing of its keys'}`);
        }
        assert.doesNotMatch(typed, SPACE_TYPED, 'the key went to the application, not to the window');
        if (toggled) break;
      }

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
