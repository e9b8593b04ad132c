// The application under a real window manager on the dummy Xorg server with
// two monitors (see startXorg).
// Openbox does not composite; with `compositor` xcompmgr runs beside it.
// Shared by the openbox*.test.mjs files, each of which runs it once.
import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  expectPanelFollowsToTheRightMonitor, expectPouchTakesOnlyItsClicks, findWindow, launchWithPuppet, movePointer, orderPuppet as order,
  panelGeometry, puppetEvents as events, sleep, startXorg, waitFor, waitForWindowManager, x,
} from './harness.mjs';

const DESKTOP = '3366cc'; // the root window's colour

export function underWindowManager({ compositor }) {
  let display;
  let app;
  let clicks = '';
  const helpers = [];

  const run = (program, ...args) => {
    const child = spawn(program, args, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
    helpers.push(child);
    return child;
  };
  const pointer = (px, py) => movePointer(display, px, py);
  // The colour a person sees at a root-window point, as "rrggbb".
  const colourAt = (px, py) => {
    const out = x(display, 'import', '-window', 'root', '-crop', `1x1+${px}+${py}`, '-depth', '8', 'txt:-');
    return out.match(/#([0-9A-Fa-f]{6})/)[1].toLowerCase();
  };
  const toggles = async () => (await events('command')).filter((e) => e.detail.action === 'toggleExpand').length;
  const open = async () => {
    await order('post', { type: 'hitRect', x: 20, y: 0, width: 460, height: 470, isOpen: true });
    await sleep(300);
  };
  // Presses, moves 20 points and releases, at a person's pace: the pointer's
  // position is read when each event is handled.
  const drag = async (button) => {
    x(display, 'xdotool', 'mousedown', button);
    await sleep(150);
    x(display, 'xdotool', 'mousemove_relative', '20', '0');
    await sleep(150);
    x(display, 'xdotool', 'mouseup', button);
    await sleep(400);
  };
  const close = async () => {
    await order('post', { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false });
    await sleep(300);
  };

  before(async () => {
    display = await startXorg();
    x(display, 'xsetroot', '-solid', `#${DESKTOP}`);
    run('openbox', '--sm-disable');
    await waitForWindowManager(display, 'openbox');
    if (compositor) {
      run('xcompmgr');
      await waitFor(() => { try { return !x(display, 'xprop', '-root', '-notype', '_NET_WM_CM_S0').includes('not found'); } catch { return false; } },
        2000, 'xcompmgr').catch(() => {});
      await sleep(500);
    }
    // Another application's window under the panel's frame (550..1050,
    // 0..500), managed by openbox, recording the clicks it gets.
    const recorder = run('xev', '-geometry', '300x300+600+150', '-event', 'button');
    recorder.stdout.on('data', (d) => { clicks += d; });
    await sleep(800);
    pointer(800, 600);
    // The panel draws without OpenGL, so the page shows on a software server.
    app = await launchWithPuppet(display);
    await sleep(3200); // past the start-up geometry reports
  });
  after(() => {
    if (app && app.exitCode === null) app.kill('SIGTERM');
    for (const child of helpers) child.kill();
  });

  test('the panel is where the logic puts it, and the manager leaves it alone', async () => {
    assert.deepEqual(panelGeometry(display), [500, 500, 550, 0]);
    const id = await findWindow(display, '^Quorin panel$');
    assert.match(x(display, 'xwininfo', '-id', id, '-all'), /Override Redirect State: yes/);
    const managed = x(display, 'xprop', '-root', '_NET_CLIENT_LIST');
    assert.ok(!managed.includes(`0x${Number(id).toString(16)}`), 'openbox does not manage the panel');
  });

  test('only the page shows: the desktop around the pouch is not painted over', () => {
    // What the desktop looks like far from the panel (a compositor paints
    // its own background)...
    const desktop = colourAt(1300, 800);
    if (!compositor) assert.equal(desktop, DESKTOP);
    assert.notEqual(desktop, '000000');
    // ...is what shows in the corners of the panel's frame, clear of the
    // pouch and of the window below; the pouch is the page's dark grey.
    for (const [px, py] of [[555, 5], [1045, 5], [555, 495], [1045, 495], [700, 100]])
      assert.equal(colourAt(px, py), desktop, `at ${px}, ${py}`);
    assert.equal(colourAt(800, 20), '222222');
  });

  test('hover and clicks: the pouch takes them, the window below gets the rest', async () => {
    await expectPouchTakesOnlyItsClicks(display, () => clicks);
  });

  test('the open panel takes typing; a click outside closes it, a drag does not', async () => {
    await open();
    x(display, 'xdotool', 'type', 'hi');
    await waitFor(async () => (await events('keydown')).map((e) => e.detail).join('').includes('hi'), 5000, 'the typed keys');

    const before = await toggles();
    pointer(1300, 700);
    await drag('1');
    assert.equal(await toggles(), before, 'a drag outside keeps it open');
    x(display, 'xdotool', 'click', '1');
    await waitFor(async () => (await toggles()) === before + 1, 5000, 'toggleExpand');
    await close();
  });

  test('with a left-handed button map the right-hand button is the primary one', async () => {
    x(display, 'xmodmap', '-e', 'pointer = 3 2 1');
    await sleep(300);
    await open();
    const before = await toggles();
    pointer(1300, 700);
    // A drag with the right-hand button is a primary-button drag: no close.
    await drag('3');
    assert.equal(await toggles(), before, 'a drag outside keeps it open');
    x(display, 'xdotool', 'click', '3');
    await waitFor(async () => (await toggles()) === before + 1, 5000, 'toggleExpand');
    await close();
    x(display, 'xmodmap', '-e', 'pointer = 1 2 3');
  });

  test('the panel slides to the other monitor and rests where it should', async () => {
    await expectPanelFollowsToTheRightMonitor(display);
  });

  test('a monitor unplugged during a slide: the panel ends on one that exists', async () => {
    pointer(800, 600);
    await waitFor(() => panelGeometry(display)[2] === 550, 8000, 'the panel back on the left monitor');
    await sleep(600);
    pointer(2500, 500); // a slide towards the right monitor begins...
    x(display, 'xrandr', '--output', 'DUMMY1', '--off'); // ...and that monitor goes
    x(display, 'xrandr');
    await sleep(1500); // longer than any slide
    assert.deepEqual(panelGeometry(display), [500, 500, 550, 0]);
    const geometry = (await events('command')).filter((e) => e.detail.action === 'setRazodGeometry').at(-1);
    assert.deepEqual(geometry.detail, { action: 'setRazodGeometry', razodWidth: 185, razodHeight: 32, hasHardwareRazod: false });
  });

  test('windows the manager maps or raises later stay below the panel', async () => {
    // Over the pouch's corner of the screen, mapped after the panel, so
    // the manager stacks it on top of everything it knows.
    let coverClicks = '';
    const cover = run('xev', '-geometry', '420x220+590+0', '-event', 'button');
    cover.stdout.on('data', (d) => { coverClicks += d; });
    await sleep(1000);
    assert.equal(colourAt(800, 20), '222222', 'the pouch shows above the new window');
    // Clicked beside the pouch, the window is raised; the pouch stays on top
    // and keeps its clicks.
    pointer(960, 150);
    x(display, 'xdotool', 'click', '1');
    await waitFor(() => /ButtonPress/.test(coverClicks), 5000, 'the click on the window');
    await sleep(500);
    assert.equal(colourAt(800, 20), '222222', 'the pouch shows above the raised window');
    coverClicks = '';
    const before = (await events('mousedown')).length;
    pointer(800, 30);
    await sleep(300);
    x(display, 'xdotool', 'click', '1');
    await waitFor(async () => (await events('mousedown')).length > before, 5000, 'the click in the page');
    assert.doesNotMatch(coverClicks, /ButtonPress/);
  });
}
