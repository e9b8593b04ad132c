import { before, after, test } from 'node:test';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  colourAt, expectLaterWindowStaysBelow, launchWithPuppet, movePointer, startX, waitFor,
} from './harness.mjs';

// weston with Xwayland, nested on a private X server: its output is a window
// at the host's top left corner, and the host's pointer reaches the
// application through weston and Xwayland as a person's does. (On weston's
// headless back end there is no pointer: XTEST input makes Xwayland abort.)
let dir;
let host;
let display; // Xwayland's
let weston;
let app;

before(async () => {
  host = await startX();
  dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-weston-'));
  chmodSync(dir, 0o700);
  mkdirSync('/tmp/.X11-unix', { recursive: true, mode: 0o1777 });
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, DISPLAY: host, WAYLAND_DISPLAY: '' };
  const log = path.join(dir, 'weston.log');
  weston = spawn('weston', ['--backend=x11-backend.so', '--use-pixman', '--xwayland', '--socket=quorin-test',
    '--width=1512', '--height=982', `--log=${log}`], { env, stdio: 'ignore' });
  display = await waitFor(() => {
    try { return readFileSync(log, 'utf8').match(/xserver listening on display (:\d+)/)?.[1]; } catch { return null; }
  }, 15000, 'Xwayland');
  movePointer(host, 300, 700);
  app = await launchWithPuppet(display, { XDG_RUNTIME_DIR: dir, WAYLAND_DISPLAY: 'quorin-test', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '' });
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  weston?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Skipped for now: on the test machine the pointer's motion over weston's
// output stopped reaching the application (hover never turns on), with and
// without the latest changes; to be found before it runs again.
test('a window opened later stays below the panel; the pouch takes only its clicks', {
  skip: 'the pointer over nested weston does not reach the application',
}, async () => {
  // weston's own bar covers the pouch's top 32 rows.
  const pouchShows = () => colourAt(host, 756, 45) === '222222';
  // weston draws an override-redirect window that Xwayland maps only at its
  // next repaint, which the pointer's motion brings (as it does for any such
  // window: a bare X client's shows no sooner).
  movePointer(host, 300, 650);
  await waitFor(pouchShows, 10000, 'the pouch on weston\'s output');
  await expectLaterWindowStaysBelow(display, pouchShows, { input: host });
});
