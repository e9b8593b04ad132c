import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  launchWithPuppet, panelGeometry, puppetEvents, sleep, startXorg, waitFor, x,
} from './harness.mjs';

// Two monitors on the dummy Xorg server: 1600 × 900 on the left (primary),
// 1920 × 1080 to its right. The panel hangs 500 × 500 from the top edge.
let display;
let app;
let clicks = '';
let recorder;

const events = puppetEvents;

// Warps the pointer, then moves it by a point so that a real motion event
// (XInput raw motion) is generated, as with a mouse.
function pointer(px, py) {
  x(display, 'xdotool', 'mousemove', String(px - 1), String(py), 'mousemove_relative', '1', '0');
}

before(async () => {
  display = await startXorg();
  x(display, 'xrandr', '--output', 'DUMMY0', '--mode', '1600x900', '--primary');
  x(display, 'xrandr', '--addmode', 'DUMMY1', '1920x1080');
  x(display, 'xrandr', '--output', 'DUMMY1', '--mode', '1920x1080', '--right-of', 'DUMMY0');
  x(display, 'xrandr'); // the dummy driver updates its monitor list when asked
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
  pointer(800, 20); // over the pouch: panel (250, 20)
  await waitFor(async () => (await events('collapsedPointer')).some((e) => e.detail[0] === 250 && e.detail[1] === 20),
    3000, 'the pouch position');
  await waitFor(async () => (await events('pouch')).some((e) => e.detail.hover === 'true'), 8000, 'hover on');
  x(display, 'xdotool', 'click', '1');
  await waitFor(async () => (await events('mousedown')).length > 0, 8000, 'the click in the page');
  assert.doesNotMatch(clicks, /ButtonPress/);

  pointer(700, 300); // inside the panel's frame, far from the pouch
  await waitFor(async () => (await events('pouch')).some((e) => e.detail.hover === 'false'), 8000, 'hover off');
  const last = (await events('collapsedPointer')).at(-1);
  assert.deepEqual(last.detail, [-1, -1]);
  x(display, 'xdotool', 'click', '1');
  await waitFor(() => /ButtonPress/.test(clicks), 8000, 'the click to reach the window below');
  assert.equal((await events('mousedown')).length, 1, 'the page saw only the pouch click');
});

test('the panel follows the pointer to the other monitor', async () => {
  pointer(2500, 500);
  // Slide out (0.18 s) and in (0.32 s), then at rest on the right monitor.
  await waitFor(() => panelGeometry(display)[2] === 1600 + 960 - 250, 8000, 'the panel on the right monitor');
  await sleep(600);
  assert.deepEqual(panelGeometry(display), [500, 500, 2310, 0]);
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
