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
// weston's X11 back end places its pointer where the host's enters its
// window and follows it from there by relative motion; at start-up that
// first place is sometimes lost, and a pointer that then never leaves the
// window stays off by as much as the output's edges clipped. The host is
// larger than weston's output, and the pointer starts outside it and enters
// once weston runs, as a person's does.
let dir;
let host;
let display; // Xwayland's
let weston;
let app;
const OUTSIDE = [1560, 990]; // on the host, beside weston's output (1512 × 982)

before(async () => {
  host = await startX('1600x1000');
  movePointer(host, OUTSIDE[0], OUTSIDE[1]);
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
  app = await launchWithPuppet(display, { XDG_RUNTIME_DIR: dir, WAYLAND_DISPLAY: 'quorin-test', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '' });
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  weston?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a window opened later stays below the panel; the pouch takes only its clicks', async () => {
  // weston's own bar covers the pouch's top 32 rows.
  const pouchShows = () => colourAt(host, 756, 45) === '222222';
  // The pointer enters weston's output. weston draws an override-redirect
  // window that Xwayland maps only at its next repaint, which the pointer's
  // motion brings (as it does for any such window: a bare X client's shows
  // no sooner).
  movePointer(host, 300, 650);
  await waitFor(pouchShows, 10000, 'the pouch on weston\'s output');
  await expectLaterWindowStaysBelow(display, pouchShows, { input: host });
});
