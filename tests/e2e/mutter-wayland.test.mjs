import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  colourAt, expectLaterWindowStaysBelow, findWindow, launchWithPuppet, movePointer, nearColour, panelGeometry, sleep,
  startMutterWayland, startNotificationService, startSessionBus, startX, waitFor, x,
} from './harness.mjs';

// GNOME's compositor as a Wayland session with Xwayland, nested on a private
// X server: its output, a window at the host's top left corner, is what a
// person sees, and the host's pointer reaches the application through
// Wayland and Xwayland as a person's does.
let host;
let display; // Xwayland's
let app;
let notices;
let desktop; // the colours at `probes` before the application starts

const probes = [[512, 5], [1000, 5], [512, 495], [1000, 495], [600, 300]];
const pouchShows = () => colourAt(host, 756, 40) === '222222';

before(async () => {
  host = await startX();
  const bus = await startSessionBus();
  ({ notices } = await startNotificationService(bus));
  const { env } = await startMutterWayland(bus, { host });
  display = env.DISPLAY;
  process.env.XAUTHORITY = env.XAUTHORITY; // for the X tools the tests run on Xwayland
  await sleep(500);
  desktop = probes.map(([px, py]) => colourAt(host, px, py));
  movePointer(host, 300, 700);
  app = await launchWithPuppet(display, { ...env, XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '' });
  await sleep(1500);
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
});

test('the panel shows where the logic puts it, and only the pouch of it', async () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 0]);
  const id = await findWindow(display, '^Quorin panel$');
  assert.match(x(display, 'xwininfo', '-id', id, '-all'), /Override Redirect State: yes/);
  await waitFor(pouchShows, 5000, 'the pouch on mutter\'s output');
  probes.forEach(([px, py], i) => assert.ok(nearColour(colourAt(host, px, py), desktop[i]), `desktop at ${px}, ${py}`));
});

test('a window opened later stays below the panel; the pouch takes only its clicks', async () => {
  await expectLaterWindowStaysBelow(display, pouchShows, { input: host });
});

test('the Wayland notice reaches the desktop\'s notification service once', async () => {
  await waitFor(() => notices.length > 0, 10000, 'the notification');
  await sleep(1000);
  assert.deepEqual(notices.map((n) => `${n.app}: ${n.summary}`), ['Quorin: Quorin runs through XWayland']);
});
