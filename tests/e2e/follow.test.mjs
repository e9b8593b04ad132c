import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  expectPanelFollowsToTheRightMonitor, expectPouchTakesOnlyItsClicks, launchWithPuppet, movePointer, panelGeometry, puppetEvents, sleep, startXorg,
  waitFor, x,
} from './harness.mjs';

// Two monitors on the dummy Xorg server (see startXorg). The panel hangs
// 500 × 500 from the top edge.
let display;
let app;
let clicks = '';
let recorder;

const events = puppetEvents;

const pointer = (px, py) => movePointer(display, px, py);

before(async () => {
  display = await startXorg();
  // A window under the panel's frame (550..1050, 0..500) that records the
  // clicks it gets; started first so that the panel maps above it.
  recorder = spawn('xev', ['-geometry', '300x300+600+150', '-event', 'button'], {
    env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  recorder.stdout.on('data', (d) => { clicks += d; });
  await sleep(500);
  pointer(800, 600);
  app = await launchWithPuppet(display);
  await sleep(3200); // past the start-up geometry reports
});
after(() => {
  recorder?.kill();
  if (app && app.exitCode === null) app.kill('SIGTERM');
});

test('the panel starts on the primary monitor, hanging from its top edge', () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 550, 0]);
});

test('the pouch tells the page where the pointer is, and only it takes clicks', async () => {
  await expectPouchTakesOnlyItsClicks(display, () => clicks);
});

test('the panel follows the pointer to the other monitor', async () => {
  await expectPanelFollowsToTheRightMonitor(display);
});

test('unplugging its monitor re-places the panel at once and reports the geometry', async () => {
  const before = (await events('command')).length;
  pointer(800, 600);
  await sleep(50);
  x(display, 'xrandr', '--output', 'DUMMY1', '--off');
  x(display, 'xrandr');
  await waitFor(() => panelGeometry(display)[2] === 550, 8000, 'the panel back on the left monitor');
  await waitFor(async () => (await events('command')).length > before, 8000, 'setRazodGeometry');
  const command = (await events('command')).at(-1).detail;
  assert.deepEqual(command, { action: 'setRazodGeometry', razodWidth: 185, razodHeight: 32, hasHardwareRazod: false });
});
