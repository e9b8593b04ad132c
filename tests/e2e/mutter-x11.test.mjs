import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  colourAt as rootColourAt, expectLaterWindowStaysBelow, launchWithPuppet, movePointer, nearColour, panelGeometry, sleep,
  startMutterX11, startSessionBus, startX,
} from './harness.mjs';

// GNOME's window manager on X11, compositing, on an empty desktop.
let display;
let app;
let desktop; // the colours at `probes` before the application starts

const colourAt = (px, py) => rootColourAt(display, px, py);
const probes = [[512, 5], [1000, 5], [512, 495], [1000, 495], [600, 300]];

before(async () => {
  display = await startX();
  const bus = await startSessionBus();
  await startMutterX11(display, bus);
  await sleep(500);
  desktop = probes.map(([px, py]) => colourAt(px, py));
  movePointer(display, 300, 700);
  app = await launchWithPuppet(display, { DBUS_SESSION_BUS_ADDRESS: bus });
  await sleep(1500);
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
});

test('the panel shows where the logic puts it, and only the pouch of it', () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 0]);
  assert.equal(colourAt(756, 40), '222222');
  probes.forEach(([px, py], i) => assert.ok(nearColour(colourAt(px, py), desktop[i]), `desktop at ${px}, ${py}`));
});

test('a window opened later stays below the panel; the pouch takes only its clicks', async () => {
  await expectLaterWindowStaysBelow(display, () => colourAt(756, 40) === '222222');
});
