import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  expectLaterWindowStaysBelow, launchWithPuppet, movePointer, panelGeometry, sleep, startMutterWayland, startNotificationService,
  startSessionBus, waitFor, x,
} from './harness.mjs';

// GNOME's compositor as a headless Wayland session with Xwayland. Rootless
// Xwayland has no root-window image and mutter takes no screenshot without
// PipeWire, so what shows is read from X: the panel is mapped, stacked above
// the other windows, and its own image holds the pouch.
let display;
let app;
let notices;

const panelId = () => x(display, 'xdotool', 'search', '--name', '^Quorin panel$').trim().split('\n')[0];
// The X stacking order of the top-level windows, topmost first.
const stacking = () => x(display, 'xwininfo', '-root', '-children').split('\n')
  .map((l) => l.match(/^\s+(0x[0-9a-f]+) /)?.[1]).filter(Boolean).map(Number);
const pouchShows = () => {
  const id = Number(panelId());
  const onTop = stacking().find((w) => x(display, 'xwininfo', '-id', String(w)).includes('IsViewable')) === id;
  const out = x(display, 'import', '-window', String(id), '-crop', '1x1+250+40', '-depth', '8', 'txt:-');
  return onTop && out.includes('#222222');
};

before(async () => {
  const bus = await startSessionBus();
  ({ notices } = await startNotificationService(bus));
  const { env } = await startMutterWayland(bus);
  display = env.DISPLAY;
  process.env.XAUTHORITY = env.XAUTHORITY; // for the X tools the tests run
  movePointer(display, 300, 700);
  app = await launchWithPuppet(display, { ...env, XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '' });
  await sleep(1500);
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
});

test('the panel shows where the logic puts it', () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 0]);
  assert.match(x(display, 'xwininfo', '-id', panelId(), '-all'), /Override Redirect State: yes/);
  assert.ok(pouchShows());
});

test('a window opened later stays below the panel; the pouch takes only its clicks', async () => {
  await expectLaterWindowStaysBelow(display, pouchShows);
});

test('the Wayland notice reaches the desktop\'s notification service once', async () => {
  await waitFor(() => notices.length > 0, 10000, 'the notification');
  await sleep(1000);
  assert.deepEqual(notices.map((n) => `${n.app}: ${n.summary}`), ['Quorin: Quorin runs through XWayland']);
});
