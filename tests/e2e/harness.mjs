// Drives the built application bundle under a real X server. Every test file
// runs in its own network namespace (see CMakeLists.txt), so it owns
// 127.0.0.1:4789 and its X display.

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const BUNDLE = process.env.ZARVO_BUNDLE;
if (!BUNDLE) throw new Error('ZARVO_BUNDLE must point at the built Quorin.app');

const started = new Set();
const tempDirs = [];
after(async () => {
  for (const child of started) if (isRunning(child.pid)) child.kill('SIGKILL');
  // Processes of the run (the application's server, WebKit's helpers) may
  // outlive the process that started them for a moment, still writing into
  // the temporary homes: wait for them, end them if they stay, and retry the
  // removal of what they leave.
  const using = () => processesUsing(tempDirs);
  const deadline = Date.now() + 10000;
  while (using().length && Date.now() < deadline) await sleep(100);
  for (const pid of using()) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  for (const dir of tempDirs) rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

// Live processes whose home or working folder lies inside one of `dirs`.
function processesUsing(dirs) {
  if (!dirs.length) return [];
  const inside = (p) => dirs.some((dir) => p === dir || p.startsWith(`${dir}/`));
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid || !isRunning(name)) continue;
    try {
      const home = readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').find((v) => v.startsWith('HOME='));
      if ((home && inside(home.slice(5))) || inside(readlinkSync(`/proc/${name}/cwd`))) pids.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to look at
    }
  }
  return pids;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Alive and not a zombie (nothing reaps orphans in some containers).
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

export async function waitFor(predicate, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function track(child) {
  started.add(child);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // Resolves with the exit status, or fails when the process outlives the limit.
  child.exit = (timeoutMs = 15000) =>
    Promise.race([
      exited,
      sleep(timeoutMs).then(() => { throw new Error(`process ${child.pid} did not exit within ${timeoutMs} ms`); }),
    ]);
  return child;
}

// A private Xvfb display, shared by the tests of one file; `size` is that of
// the file's first call.
let xDisplay;
export function startX(size = '1512x982') {
  xDisplay ??= launchX(size);
  return xDisplay;
}

async function launchX(size) {
  const display = 200 + (process.pid % 700);
  const socket = `/tmp/.X11-unix/X${display}`;
  rmSync(socket, { force: true });
  rmSync(`/tmp/.X${display}-lock`, { force: true });
  // -noreset: a window manager's clients may come and go before the app's.
  track(spawn('Xvfb', [`:${display}`, '-noreset', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], { stdio: 'ignore' }));
  await waitFor(() => existsSync(socket), 10000, 'the X server');
  return `:${display}`;
}

// A private Xorg server with the dummy driver and two monitors: 1600 × 900
// on the left (primary), 1920 × 1080 to its right. xrandr can switch them
// on, move and switch off while the application runs.
export async function startXorg() {
  const display = 200 + (process.pid % 700);
  const socket = `/tmp/.X11-unix/X${display}`;
  rmSync(socket, { force: true });
  rmSync(`/tmp/.X${display}-lock`, { force: true });
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-xorg-'));
  tempDirs.push(dir);
  const config = new URL('./xorg-dummy.conf', import.meta.url).pathname;
  track(spawn('Xorg', [`:${display}`, '-noreset', '-nolisten', 'tcp', '-config', config,
    '-logfile', path.join(dir, 'xorg.log')], { stdio: 'ignore' }));
  await waitFor(() => existsSync(socket), 15000, 'the Xorg server');
  const name = `:${display}`;
  x(name, 'xrandr', '--output', 'DUMMY0', '--mode', '1600x900', '--primary');
  x(name, 'xrandr', '--addmode', 'DUMMY1', '1920x1080');
  x(name, 'xrandr', '--output', 'DUMMY1', '--mode', '1920x1080', '--right-of', 'DUMMY0');
  x(name, 'xrandr'); // the dummy driver updates its monitor list when asked
  return name;
}

// A private D-Bus session bus; resolves with its address.
export async function startSessionBus() {
  const bus = track(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] }));
  let out = '';
  bus.stdout.on('data', (d) => { out += d; });
  return waitFor(() => out.includes('\n') && out.trim(), 10000, 'the session bus');
}

// Mutter, GNOME's window manager and compositor, managing the X display
// `display` with a session bus at `bus`; resolves once it has taken the
// display. It paints its own background over the root window.
export async function startMutterX11(display, bus) {
  const mutter = track(spawn('mutter', ['--x11', '--replace', '--sm-disable'], {
    env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: 'ignore',
  }));
  await waitForWindowManager(display, 'mutter', { timeoutMs: 15000 });
  return mutter;
}

// Mutter as a Wayland compositor with Xwayland, on a session bus at `bus`
// (without one mutter aborts as it starts Xwayland): headless with one virtual
// monitor of `width` × `height`, or with `host`, nested on that X display,
// where its output is a window of that size at the top left corner: what a
// person would see, and where the host's pointer reaches mutter's clients
// through Wayland. Resolves with the compositor and `env`, what a client of
// the session needs: the Wayland socket, Xwayland's display and the cookie
// Xwayland asks for.
export async function startMutterWayland(bus, { width = 1512, height = 982, host } = {}) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), 'quorin-mutter-'));
  tempDirs.push(runtime);
  chmodSync(runtime, 0o700);
  mkdirSync('/tmp/.X11-unix', { recursive: true, mode: 0o1777 });
  const socket = 'quorin-mutter';
  const output = host ? ['--nested'] : ['--headless', '--virtual-monitor', `${width}x${height}`];
  const mutter = track(spawn('mutter', ['--wayland', ...output, '--wayland-display', socket, '--sm-disable'], {
    env: {
      ...process.env, XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: bus, DISPLAY: host ?? '', WAYLAND_DISPLAY: '',
      MUTTER_DEBUG_DUMMY_MODE_SPECS: `${width}x${height}`,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  }));
  let log = '';
  mutter.stderr.on('data', (d) => { log += d; });
  const display = await waitFor(() => log.match(/Using public X11 display (:\d+)/)?.[1], 15000, 'mutter\'s Xwayland');
  const cookie = await waitFor(() => readdirSync(runtime).find((f) => f.startsWith('.mutter-Xwaylandauth.')), 5000, 'the Xwayland cookie');
  const env = {
    XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket, DISPLAY: display, XAUTHORITY: path.join(runtime, cookie),
    DBUS_SESSION_BUS_ADDRESS: bus,
  };
  // Xwayland starts with mutter; clients are let in once it has its window
  // manager.
  await waitForWindowManager(display, 'mutter on Xwayland', { env, timeoutMs: 15000 });
  return { mutter, env };
}

// The tests' own notification service on the session bus at `address`;
// `service.notices` lists the Notify calls it took, as { app, summary, body }.
export async function startNotificationService(address) {
  const program = process.env.QUORIN_NOTIFICATION_STANDIN;
  if (!program) throw new Error('QUORIN_NOTIFICATION_STANDIN must point at the notification stand-in');
  const service = track(spawn(program, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['ignore', 'pipe', 'ignore'],
  }));
  service.notices = [];
  let buffered = '';
  let ready = false;
  service.stdout.on('data', (d) => {
    buffered += d;
    const lines = buffered.split('\n');
    buffered = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready = true;
      else if (line) service.notices.push(JSON.parse(line));
    }
  });
  await waitFor(() => ready, 10000, 'the notification service');
  return service;
}

// The tests' own desktop portal with global shortcuts on the session bus at
// `address`; `triggers` ({ id: text }) are keys the desktop gives whatever
// the application prefers. `portal.calls` lists the calls it took, as
// { call, ... }; `portal.act(line)` acts as the desktop ("activate toggle",
// "change toggle Meta+K") and resolves once the signal has gone out.
export async function startPortal(address, triggers = {}) {
  const program = process.env.QUORIN_PORTAL_STANDIN;
  if (!program) throw new Error('QUORIN_PORTAL_STANDIN must point at the portal stand-in');
  const portal = track(spawn(program, Object.entries(triggers).map(([id, text]) => `${id}=${text}`), {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'ignore'],
  }));
  portal.calls = [];
  const done = [];
  let buffered = '';
  let ready = false;
  portal.stdout.on('data', (d) => {
    buffered += d;
    const lines = buffered.split('\n');
    buffered = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready = true;
      else if (line.startsWith('{"done"')) done.push(JSON.parse(line).done);
      else if (line) portal.calls.push(JSON.parse(line));
    }
  });
  portal.act = async (line) => {
    const seen = done.length;
    portal.stdin.write(`${line}\n`);
    await waitFor(() => done.length > seen, 5000, `the portal to ${line}`);
  };
  await waitFor(() => ready, 10000, 'the portal');
  return portal;
}

// Runs an X client tool on `display` and returns what it printed.
export function x(display, tool, ...args) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
}

// Waits until a window manager runs on `display`: the root names the
// manager's check window and that window names itself, as it does for as
// long as the manager runs. A manager that is starting creates and destroys
// windows, and one that has just stopped leaves the root naming a window
// that is gone: a read that meets a missing window is tried again.
export async function waitForWindowManager(display, what, { env = {}, timeoutMs = 10000 } = {}) {
  const check = (...args) => execFileSync('xprop', [...args, '_NET_SUPPORTING_WM_CHECK'], {
    env: { ...process.env, DISPLAY: display, ...env }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
  }).match(/window id # (0x[0-9a-f]+)/)?.[1];
  await waitFor(() => {
    try {
      const id = check('-root');
      return id && check('-id', id) === id;
    } catch { return false; }
  }, timeoutMs, what);
}

// The id of the first window named by the regular expression `name` (with
// `visible`, of a mapped one). The search reads every window's name and
// fails when one is destroyed between the listing and the read, as windows
// of a starting manager are; it is tried again until the window is found.
export function findWindow(display, name, { visible = false, timeoutMs = 10000 } = {}) {
  const args = ['search', ...(visible ? ['--onlyvisible'] : []), '--name', name];
  return waitFor(() => {
    try {
      return execFileSync('xdotool', args, {
        env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
      }).trim().split('\n')[0];
    } catch { return null; }
  }, timeoutMs, `the window ${name}`);
}

// Warps the pointer, then moves it by a point so that the X server sends
// real motion, as a mouse does.
export function movePointer(display, px, py) {
  x(display, 'xdotool', 'mousemove', String(px - 1), String(py), 'mousemove_relative', '1', '0');
}

// With the panel collapsed on the primary monitor and a window under its
// frame whose clicks `clicks()` returns: the pouch takes hover and a click,
// and a click beside it, inside the frame, goes to the window below.
export async function expectPouchTakesOnlyItsClicks(display, clicks) {
  movePointer(display, 800, 20); // over the pouch: panel (250, 20)
  await waitFor(async () => (await puppetEvents('collapsedPointer')).some((e) => e.detail[0] === 250 && e.detail[1] === 20),
    8000, 'the pouch position');
  await waitFor(async () => (await puppetEvents('pouch')).some((e) => e.detail.hover === 'true'), 8000, 'hover on');
  x(display, 'xdotool', 'click', '1');
  await waitFor(async () => (await puppetEvents('mousedown')).length > 0, 8000, 'the click in the page');
  assert.doesNotMatch(clicks(), /ButtonPress/);

  movePointer(display, 700, 300); // over the window below, inside the panel's frame
  await waitFor(async () => (await puppetEvents('pouch')).some((e) => e.detail.hover === 'false'), 8000, 'hover off');
  // The page hears the hover change and then the pointer's leaving, each
  // in its own report; wait for the second rather than race it.
  await waitFor(async () => {
    const last = (await puppetEvents('collapsedPointer')).at(-1).detail;
    return last[0] === -1 && last[1] === -1;
  }, 8000, 'the page told the pointer has gone');
  x(display, 'xdotool', 'click', '1');
  await waitFor(() => /ButtonPress/.test(clicks()), 8000, 'the click to reach the window below');
  assert.equal((await puppetEvents('mousedown')).length, 1, 'the page saw only the pouch click');
}

// On the 1512-wide test display, with the panel collapsed at the top centre
// (pouch x 650..862, y 0..56): another application's window opened after
// the panel over the pouch stays below it. `pouchShows()` tells whether a
// person sees the pouch. The pouch takes hover and its click; beside it,
// inside the panel's frame, the click is the window's and raises it, and
// the pouch still shows above the raised window and takes its clicks.
// The pointer and the clicks are those of the display `input` (the host of
// a nested compositor), by default the test display's own.
export async function expectLaterWindowStaysBelow(display, pouchShows, { input = display } = {}) {
  const cover = track(spawn('xev', ['-geometry', '420x220+546+0', '-event', 'button'], {
    env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'],
  }));
  let clicks = '';
  cover.stdout.on('data', (d) => { clicks += d; });
  await findWindow(display, '^Event Tester$', { visible: true });
  await sleep(1000);
  assert.ok(await pouchShows(), 'the pouch shows above the new window');

  const pressed = async () => (await puppetEvents('mousedown')).length;
  const before = await pressed();
  movePointer(input, 756, 40);
  await waitFor(async () => (await puppetEvents('pouch')).at(-1)?.detail.hover === 'true', 8000, 'hover on');
  x(input, 'xdotool', 'click', '1');
  await waitFor(async () => (await pressed()) === before + 1, 5000, 'the click in the page');

  movePointer(input, 900, 150);
  await waitFor(async () => (await puppetEvents('pouch')).at(-1)?.detail.hover === 'false', 8000, 'hover off');
  x(input, 'xdotool', 'click', '1');
  await waitFor(() => /ButtonPress/.test(clicks), 5000, 'the click on the window');
  assert.equal(await pressed(), before + 1, 'the page saw only the pouch click');
  await sleep(800);
  assert.ok(await pouchShows(), 'the pouch shows above the raised window');

  clicks = '';
  movePointer(input, 756, 40);
  await sleep(300);
  x(input, 'xdotool', 'click', '1');
  await waitFor(async () => (await pressed()) === before + 2, 5000, 'the second click in the page');
  assert.doesNotMatch(clicks, /ButtonPress/);
  cover.kill();
}

// The pointer goes to the right-hand monitor; the panel slides out (0.18 s)
// and in (0.32 s), then rests at the top centre of that monitor.
export async function expectPanelFollowsToTheRightMonitor(display) {
  movePointer(display, 2500, 500);
  await waitFor(() => panelGeometry(display)[2] === 1600 + 960 - 250, 8000, 'the panel on the right monitor');
  await sleep(600);
  assert.deepEqual(panelGeometry(display), [500, 500, 2310, 0]);
}

// The colour a person sees at a point of the root window, as "rrggbb"
// (under a compositor, what it painted there).
export function colourAt(display, px, py) {
  const out = x(display, 'import', '-window', 'root', '-crop', `1x1+${px}+${py}`, '-depth', '8', 'txt:-');
  return out.match(/#([0-9A-Fa-f]{6})/)[1].toLowerCase();
}

// Two "rrggbb" colours a step apart at most in each channel: mutter dithers
// its background gradient, so a pixel of it may change by a step.
export const nearColour = (a, b) =>
  [0, 2, 4].every((i) => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 2);

// The root-window geometry of the panel: [width, height, x, y].
export function panelGeometry(display) {
  const line = x(display, 'xwininfo', '-root', '-tree').split('\n').find((l) => l.includes('"Quorin panel"'));
  const [, w, h, px, py] = line.match(/ (\d+)x(\d+)\+(-?\d+)\+(-?\d+) /);
  return [w, h, px, py].map(Number);
}

// A copy of the bundle somewhere else, optionally with another server: the
// source of a server.mjs, or a folder that replaces the whole app folder.
export function copyBundle(server) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-e2e-'));
  tempDirs.push(dir);
  const bundle = path.join(dir, 'Quorin.app');
  cpSync(BUNDLE, bundle, { recursive: true });
  const app = path.join(bundle, 'Contents/Resources/app');
  if (server?.folder) {
    rmSync(app, { recursive: true });
    cpSync(server.folder, app, { recursive: true });
  } else if (server) {
    writeFileSync(path.join(app, 'server.mjs'), server);
  }
  return bundle;
}

// Starts the application; `app.output` collects its standard error.
// Settings and the server's files go to a fresh home of the test's own.
// With `fileLimit` it starts under that soft limit on open descriptors;
// with `launcher` it starts through that program instead of the bundle's
// executable.
// `fileLimit` sets the soft limit on open files; `limits` sets soft and
// hard limits as ulimit's options, e.g. { n: 24, v: 4194304 }.
export function launchApp(bundle, display, env = {}, { fileLimit, limits = {}, launcher } = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quorin-home-'));
  tempDirs.push(home);
  const executable = launcher ?? path.join(bundle, 'Contents/MacOS/Quorin');
  const settings = Object.entries(limits).map(([option, value]) => `ulimit -${option.replace(/[^a-z]/g, '')} ${Number(value)} && `);
  if (fileLimit) settings.push(`ulimit -Sn ${Number(fileLimit)} && `);
  const [command, args] = settings.length
    ? ['sh', ['-c', `${settings.join('')}exec "$0"`, executable]]
    : [executable, []];
  const child = track(
    spawn(command, args, {
      env: {
        ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
        DISPLAY: display, ZARVO_RAZOD_DEBUG: '1', ...env,
      },
      stdio: ['ignore', 'inherit', 'pipe'],
    }),
  );
  child.output = '';
  child.stderr.on('data', (data) => { child.output += data; });
  return child;
}

export function waitForOutput(app, text, timeoutMs) {
  return waitFor(() => app.output.includes(text), timeoutMs, `"${text}" from the application`);
}

// The application's children whose command line matches `pattern`.
export function childrenOf(app, pattern) {
  try {
    const out = execFileSync('pgrep', ['-P', String(app.pid), '-f', pattern], { encoding: 'utf8' }).trim();
    return out.split('\n').map(Number);
  } catch {
    return [];
  }
}

// The server process the application started (throws while there is none).
export function serverChildOf(app) {
  const [pid] = childrenOf(app, 'server[.]mjs');
  if (!pid) throw new Error(`application ${app.pid} has no server process`);
  return pid;
}

export function bootstrapStatus(token) {
  return new Promise((resolve) => {
    const headers = token ? { Authorization: `Bearer ${token}` } : {};
    const socket = net.connect(4789, '127.0.0.1');
    socket.once('error', () => resolve(null));
    socket.once('connect', () => {
      socket.write(`GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:4789\r\n` +
        Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + 'Connection: close\r\n\r\n');
    });
    let reply = '';
    socket.on('data', (d) => { reply += d; });
    socket.on('end', () => resolve(Number(reply.split(' ')[1]) || null));
  });
}

// Waits for the start-up alert and presses its only button with the keyboard.
export async function dismissAlert(display) {
  const env = { ...process.env, DISPLAY: display };
  const id = await waitFor(() => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quorin$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
    } catch {
      return null;
    }
  }, 30000, 'the alert window');
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
  execFileSync('xdotool', ['key', '--window', id, 'Return'], { env });
}

// Talks to the puppet page's test port: GET without a body, POST with one.
export async function puppet(route, body) {
  const res = await fetch(`http://127.0.0.1:4790${route}`, body && { method: 'POST', body: JSON.stringify(body) });
  return res.json();
}
// What the puppet page saw, optionally only events of one kind.
export const puppetEvents = async (kind) => (await puppet('/events')).events.filter((e) => !kind || e.kind === kind);
// Tells the puppet page to do something (post a message, define a function...).
export const orderPuppet = (action, argument) => puppet('/order', { action, argument });

// Starts the application with the puppet page in its panel and waits until
// the server is verified and the page has loaded. `readyAt` is roughly when
// the panel was built.
export async function launchWithPuppet(display, env = {}) {
  const app = launchApp(copyBundle({ folder: new URL('./puppet', import.meta.url).pathname }), display, env);
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  app.readyAt = Date.now();
  await waitFor(async () => (await puppetEvents('loaded')).length > 0, 15000, 'the page to load');
  return app;
}

// The next command of one of `actions` after the `seen` first ones.
export async function nextCommand(actions, seen, timeoutMs = 10000) {
  return waitFor(async () => (await puppetEvents('command')).slice(seen)
    .map((e) => e.detail).find((c) => actions.includes(c.action)), timeoutMs, actions.join(' or '));
}
export const commandCount = async () => (await puppetEvents('command')).length;

// The grabber takes a moment to start and reads the pointer between its own
// redraws: drag at a human pace, and again should a drag go unseen.
export async function dragRegion(display, seen) {
  for (let attempt = 0; attempt < 8; ++attempt) {
    x(display, 'xdotool', 'mousemove', '100', '600', 'sleep', '0.4', 'mousedown', '1', 'sleep', '0.4',
      'mousemove', '200', '700', 'sleep', '0.4', 'mousemove', '300', '800', 'sleep', '0.6', 'mouseup', '1');
    try {
      return await nextCommand(['screenshotTaken', 'screenshotCancelled'], seen, 2500);
    } catch { /* not seen yet */ }
  }
  throw new Error('no screenshot answer');
}
