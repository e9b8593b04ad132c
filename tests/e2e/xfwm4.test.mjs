import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  colourAt as rootColourAt, expectLaterWindowStaysBelow, findWindow, launchWithPuppet, movePointer, panelGeometry, sleep,
  startSessionBus, startX, waitFor, waitForWindowManager, x,
} from './harness.mjs';

// Xfce's manager with its compositor, on an empty desktop: the panel is the
// only window when the first managed one opens over the pouch.
let display;
let app;
const helpers = [];

const colourAt = (px, py) => rootColourAt(display, px, py);

before(async () => {
  display = await startX();
  const bus = await startSessionBus();
  const env = { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus };
  helpers.push(spawn('xfwm4', ['--compositor=on', '--sm-client-disable'], { env, stdio: 'ignore' }));
  await waitForWindowManager(display, 'xfwm4');
  movePointer(display, 300, 700);
  app = await launchWithPuppet(display, { DBUS_SESSION_BUS_ADDRESS: bus });
  // Composited, the panel is not cut to the pouch.
  const id = await findWindow(display, '^Quorin panel$');
  await waitFor(() => x(display, 'xwininfo', '-id', id, '-shape').includes('No window shape defined'), 10000, 'the compositor');
  await sleep(1000);
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  for (const child of helpers) child.kill();
});

test('a window opened on the empty desktop stays below the panel; the pouch takes only its clicks', async () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 0]);
  // The first window xfwm4 manages, over the pouch.
  await expectLaterWindowStaysBelow(display, () => colourAt(756, 40) === '222222');
});
