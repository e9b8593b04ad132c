// Helpers the benchmarks share: both run the application and then the floor
// on the local server's port, one after the other, each run starting once
// the last one's processes have gone.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves once nothing listens on 127.0.0.1:4789 any more.
export async function portFree() {
  for (let i = 0; i < 100; i++) {
    const free = await new Promise((resolve) => {
      const probe = net.connect(4789, '127.0.0.1');
      probe.once('connect', () => { probe.destroy(); resolve(false); });
      probe.once('error', () => resolve(true));
    });
    if (free) return;
    await sleep(50);
  }
  throw new Error('port 4789 still taken');
}

// A process's parent, or null once it has gone.
export function stat(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return { ppid: Number(fields[1]) };
  } catch {
    return null;
  }
}

// Every process below `roots` (WebKit's, the local server...).
export function descendants(...roots) {
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
  const found = [];
  let frontier = roots;
  while (frontier.length) {
    const next = all.filter((p) => frontier.includes(stat(p)?.ppid));
    found.push(...next);
    frontier = next;
  }
  return found;
}

// Resolves once none of `pids` runs any more (at most 5 s).
export async function gone(pids) {
  for (let i = 0; i < 100 && pids.some((p) => stat(p) !== null); i++) await sleep(50);
}

// Ends `children` (SIGTERM) and waits for them and every process below them.
export async function stopAll(children) {
  const below = descendants(...children.map((c) => c.pid));
  await Promise.all(children.map((c) => new Promise((r) => {
    if (c.exitCode !== null || c.signalCode !== null) return r();
    c.once('exit', r);
    c.kill('SIGTERM');
  })));
  await gone(below);
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Resolves once `text` has appeared on `stream` (at most 30 s).
export function waitForLine(stream, text) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no "${text}" in 30 s`)), 30000);
    stream.on('data', (data) => {
      seen += data;
      if (seen.includes(text)) { clearTimeout(timer); resolve(); }
    });
  });
}

// The application with a home folder of its own (named after `tag`) and its
// debug lines on; `loaded` resolves once its page has loaded, `stop` ends it
// and frees the port and the home folder.
export function startApp(bundle, tag) {
  const home = mkdtempSync(path.join(os.tmpdir(), `zarvo-${tag}-`));
  const child = spawn(path.join(bundle, 'Contents/MacOS/Quorin'), [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ZARVO_RAZOD_DEBUG: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return {
    child,
    loaded: waitForLine(child.stderr, 'page load finished'),
    async stop() {
      await stopAll([child]);
      await portFree();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// An X server of the benchmarks' screen size on `display` (":N"), once its
// socket is there.
export async function startXServer(display) {
  const server = spawn('Xvfb', [display, '-screen', '0', '1512x982x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  const socket = `/tmp/.X11-unix/X${display.slice(1)}`;
  for (let i = 0; i < 200 && !existsSync(socket); i++) await sleep(50);
  return server;
}

// floor-view's arguments: the bundle's page, its window where the panel
// hangs.
const floorPage = ['http://127.0.0.1:4789/?native=1', '506', '0'];
const floorToken = 'floor-token';

// The floor: the bundle's server and floor-view showing its page where the
// panel hangs; as startApp.
export function startFloor(bundle, floorView) {
  const server = spawn('node', [path.resolve(bundle, 'Contents/Resources/app/server.mjs')], {
    cwd: path.join(bundle, 'Contents/Resources/app'),
    env: { ...process.env, ZARVO_RAZOD_AUTH_TOKEN: floorToken },
    stdio: 'ignore',
  });
  const view = spawn(floorView, floorPage, { stdio: ['ignore', 'pipe', 'ignore'] });
  return {
    view,
    server,
    loaded: waitForLine(view.stdout, 'load finished'),
    async stop() {
      await stopAll([view, server]);
      await portFree();
    },
  };
}

// The floor beside a running application: on the X server `display`, its
// server and view in a network namespace of their own (both servers take the
// same port) and in a process group of their own, so that ending the group
// ends the server even when the view has already gone. The server is the
// view's child.
export function startFloorAside(bundle, floorView, display) {
  const view = spawn('unshare', ['-n', 'sh', '-c',
    `ip link set lo up && ZARVO_RAZOD_AUTH_TOKEN=${floorToken} node server.mjs & exec "$0" "$@"`,
    path.resolve(floorView), ...floorPage], {
    cwd: path.resolve(bundle, 'Contents/Resources/app'),
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  return {
    view,
    loaded: waitForLine(view.stdout, 'load finished'),
    async stop() {
      const all = [view.pid, ...descendants(view.pid)];
      try { process.kill(-view.pid, 'SIGTERM'); } catch { /* already gone */ }
      for (const p of all) {
        try { process.kill(p, 'SIGTERM'); } catch { /* already gone */ }
      }
      await gone(all);
    },
  };
}
