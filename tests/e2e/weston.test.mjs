import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  launchWithPuppet, sleep, startNotificationService, startSessionBus, waitFor,
} from './harness.mjs';

// A Wayland session: weston on its headless back end with Xwayland, a
// session bus of the test's own and a notification service on it. What a
// person sees is weston's own screenshot of its output.
const WIDTH = 1512;
let dir;
let env;
let weston;
let notices;
let app;

// The colour of weston's screenshot at a point, as "rrggbb".
function colourAt(shot, px, py) {
  const out = execFileSync('convert', [shot, '-crop', `1x1+${px}+${py}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  return out.match(/#([0-9A-Fa-f]{6})/)[1].toLowerCase();
}

function screenshot() {
  for (const f of readdirSync(dir)) if (f.startsWith('wayland-screenshot')) rmSync(path.join(dir, f));
  execFileSync('weston-screenshooter', [], { cwd: dir, env, timeout: 10000 });
  return path.join(dir, readdirSync(dir).find((f) => f.startsWith('wayland-screenshot')));
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-weston-'));
  chmodSync(dir, 0o700);
  mkdirSync('/tmp/.X11-unix', { recursive: true, mode: 0o1777 });
  const bus = await startSessionBus();
  ({ notices } = await startNotificationService(bus));
  env = { ...process.env, XDG_RUNTIME_DIR: dir, WAYLAND_DISPLAY: 'quorin-test', DBUS_SESSION_BUS_ADDRESS: bus };
  const log = path.join(dir, 'weston.log');
  // --debug lets weston-screenshooter take the output.
  weston = spawn('weston', ['--backend=headless-backend.so', '--use-pixman', '--xwayland', '--debug',
    '--socket=quorin-test', `--width=${WIDTH}`, '--height=982', `--log=${log}`], { env, stdio: 'ignore' });
  const display = await waitFor(() => {
    try { return readFileSync(log, 'utf8').match(/xserver listening on display (:\d+)/)?.[1]; } catch { return null; }
  }, 15000, 'Xwayland');
  app = await launchWithPuppet(display, {
    XDG_RUNTIME_DIR: dir, WAYLAND_DISPLAY: 'quorin-test', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '',
    DBUS_SESSION_BUS_ADDRESS: bus,
  });
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  weston?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the pouch shows on weston\'s output, and only the pouch', async () => {
  // The pouch hangs at the top centre: x 650..862, y 0..56; weston's own
  // bar covers its top 32 rows.
  const left = WIDTH / 2 - 250;
  await waitFor(() => colourAt(screenshot(), left + 250, 45) === '222222', 10000, 'the pouch in weston\'s screenshot');
  const shot = screenshot();
  for (const [px, py] of [[left + 5, 100], [left + 495, 495], [left + 100, 300]])
    assert.notEqual(colourAt(shot, px, py), '000000', `desktop at ${px}, ${py}`);
});

test('the Wayland notice reaches the desktop\'s notification service once', async () => {
  await waitFor(() => notices.length > 0, 10000, 'the notification');
  await sleep(1000);
  assert.deepEqual(notices.map((n) => `${n.app}: ${n.summary}`), ['Quorin: Quorin runs through XWayland']);
  assert.doesNotMatch(app.output, /desktop notification:/);
});
