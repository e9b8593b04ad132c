import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  colourAt, launchWithPuppet, movePointer, orderPuppet as order, panelGeometry, startMutterX11, startSessionBus, startX, waitFor, x,
} from './harness.mjs';

// A desktop with a bar along the top: GNOME's window manager on X11 and
// tint2 at the top edge, which reserves its height (a strut) so that the
// manager's work area starts below it.
let dir;
let display;
let bar;
let app;

const BAR = '5080c0'; // the bar's colour
// tint2's settings for a clock bar `height` high across the top.
const barSettings = (height) => [
  'rounded = 0', `background_color = #${BAR} 100`, 'panel_background_id = 1', 'panel_items = C', `panel_size = 100% ${height}`, 'panel_position = top center horizontal',
  'panel_layer = top', 'strut_policy = follow_size', 'time1_format = %H:%M', '',
].join('\n');
const workAreaTop = () => Number(x(display, 'xprop', '-root', '_NET_WORKAREA').match(/= \d+, (\d+),/)?.[1]);
const panelTop = () => panelGeometry(display)[3];

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-top-bar-'));
  display = await startX();
  const bus = await startSessionBus();
  await startMutterX11(display, bus);
  writeFileSync(path.join(dir, 'tint2rc'), barSettings(32));
  bar = spawn('tint2', ['-c', path.join(dir, 'tint2rc')], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await waitFor(() => workAreaTop() === 32, 10000, 'the bar\'s work area');
  movePointer(display, 300, 700);
  app = await launchWithPuppet(display, { DBUS_SESSION_BUS_ADDRESS: bus });
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  bar?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('"belowBar" hangs the panel from the bar and follows the bar; "edge" puts it back', async () => {
  await waitFor(() => panelTop() === 0, 5000, 'the panel at the screen\'s edge');
  // Over the bar's centre, the pouch shows above the bar, once the panel's
  // slide in has ended and the page has drawn.
  const shows = (colour, px, py, what) => waitFor(() => colourAt(display, px, py) === colour, 5000, what);
  await shows('222222', 756, 20, 'the pouch over the bar');
  await order('post', { type: 'settingsSet', key: 'placement', value: 'belowBar' });
  await waitFor(() => panelTop() === 32, 5000, 'the panel below the bar');
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 32]);
  await shows(BAR, 756, 3, 'the bar where the pouch was');
  await shows('222222', 756, 32 + 20, 'the pouch below the bar');

  // The bar grows; tint2 reads its settings again on SIGUSR1.
  writeFileSync(path.join(dir, 'tint2rc'), barSettings(48));
  bar.kill('SIGUSR1');
  await waitFor(() => workAreaTop() === 48, 5000, 'the taller bar\'s work area');
  await waitFor(() => panelTop() === 48, 5000, 'the panel below the taller bar');

  await order('post', { type: 'settingsSet', key: 'placement', value: 'edge' });
  await waitFor(() => panelTop() === 0, 5000, 'the panel back at the edge');
});
