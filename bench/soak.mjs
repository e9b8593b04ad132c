// A day of use, compressed, in one application: the pointer moving at about
// 200 events per second (XTest motion) and hovering over the pouch, the
// panel opened and closed, chat messages with a pasted file each sent to an
// offline bot, voice calls with a tone in the microphone, the page's web
// process ended (the page reloads) and the local server ended (the
// application starts another). Resident memory and open descriptors of the
// UI process, its WebKit processes and the server are read at every tenth
// of the run; the first tenth is the warm-up.
//
// The full day (ZARVO_SOAK_MINUTES=60) is 1,000 open/close cycles, 300
// messages, 50 calls, 20 reloads and 3 server restarts; a shorter run does
// its share of each (at least one). Run as root from scripts/bench.sh soak
// (own network namespace and session bus; the X server and PulseAudio are
// its own).
//   node bench/soak.mjs build/Quorin.app [minutes]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { descendants, sleep, stopAll } from './local-port.mjs';

const bundle = process.argv[2] ?? 'build/Quorin.app';
const minutes = Number(process.argv[3] ?? process.env.ZARVO_SOAK_MINUTES ?? 4);
const share = Math.min(1, minutes / 60);
const day = { cycles: 1000, messages: 300, calls: 50, reloads: 20, restarts: 3 };
const counts = Object.fromEntries(Object.entries(day).map(([k, n]) => [k, Math.max(1, Math.round(n * share))]));

const dir = mkdtempSync(path.join(os.tmpdir(), 'zarvo-soak-'));
const home = path.join(dir, 'home');
mkdirSync(home);
const children = [];
// Ends what the soak started, then reports why it could not go on.
const fail = (message) => {
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
  throw new Error(message);
};
const start = (command, args, options = {}) => {
  const child = spawn(command, args, { stdio: 'ignore', ...options });
  child.once('error', (err) => fail(`${command}: ${err.message}`));
  children.push(child);
  return child;
};
const run = (command, ...args) => new Promise((resolve) => {
  const child = spawn(command, args, { stdio: 'ignore', env });
  child.once('exit', resolve);
  child.once('error', resolve);
});

// The X server.
const display = `:${300 + (process.pid % 300)}`;
start('Xvfb', [display, '-noreset', '-screen', '0', '1512x982x24', '-nolisten', 'tcp']);
for (let i = 0; i < 200 && !existsSync(`/tmp/.X11-unix/X${display.slice(1)}`); i++) await sleep(50);

// PulseAudio with a null sink as the microphone (on its monitor) and one
// as the speaker. Its socket is not "pulse": the daemon makes a folder of
// that name in its runtime folder.
const pulseServer = `unix:${dir}/sound`;
start('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
  '--realtime=no', '--high-priority=no', '--disable-shm=yes', '--log-level=error',
  '-L', `module-native-protocol-unix auth-anonymous=1 socket=${dir}/sound`,
  '-L', 'module-null-sink sink_name=speaker', '-L', 'module-null-sink sink_name=mic'],
{ env: { PATH: process.env.PATH, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: `${dir}/config` } });
const env = { ...process.env, DISPLAY: display, PULSE_SERVER: pulseServer };
let soundUp = false;
for (let i = 0; i < 200 && !soundUp; i++) {
  soundUp = await run('pactl', 'info') === 0;
  if (!soundUp) await sleep(50);
}
if (!soundUp) fail('PulseAudio did not start');
await run('pactl', 'set-default-sink', 'speaker');
await run('pactl', 'set-default-source', 'mic.monitor');

// Three seconds of a 440 Hz tone, 16-bit mono at 48 kHz, for the calls;
// a small file to attach to the messages.
const tone = path.join(dir, 'tone.raw');
const samples = Buffer.alloc(48000 * 3 * 2);
for (let i = 0; i < 48000 * 3; i++) samples.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / 48000)), 2 * i);
writeFileSync(tone, samples);
const attachment = path.join(dir, 'notes.txt');
writeFileSync(attachment, 'A few lines to attach.\n'.repeat(40));
writeFileSync(path.join(dir, 'uri-list'), `file://${attachment}\r\n`);

const app = start(path.join(bundle, 'Contents/MacOS/Quorin'), [], {
  env: { ...env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ZARVO_RAZOD_DEBUG: '1' },
  stdio: ['ignore', 'ignore', 'pipe'],
});
let output = '';
app.stderr.on('data', (d) => { output += d; });
const loads = () => output.split('page load finished').length - 1;
for (let i = 0; i < 600 && loads() === 0; i++) await sleep(50);
if (!loads()) fail(`the page did not load:\n${output}`);
await sleep(2000);

const comm = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const kinds = () => {
  const below = descendants(app.pid);
  return {
    ui: [app.pid],
    web: below.filter((p) => comm(p).startsWith('WebKit')),
    server: below.filter((p) => comm(p) === 'node'),
  };
};
function measure() {
  const figures = {};
  for (const [kind, pids] of Object.entries(kinds())) {
    let rss = 0;
    let anon = 0;
    let fds = 0;
    for (const pid of pids) {
      try {
        const status = readFileSync(`/proc/${pid}/status`, 'utf8');
        rss += Number(status.match(/^VmRSS:\s+(\d+)/m)[1]) / 1024;
        anon += Number(status.match(/^RssAnon:\s+(\d+)/m)[1]) / 1024;
        fds += readdirSync(`/proc/${pid}/fd`).length;
      } catch { /* gone meanwhile */ }
    }
    figures[kind] = { rss, anon, fds, pids: pids.length };
  }
  // The web figure by WebKit process kind (the page's process is replaced
  // on each reload; the network process lives on).
  figures.webKinds = {};
  for (const pid of kinds().web) {
    try {
      const rss = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]) / 1024;
      figures.webKinds[comm(pid)] = (figures.webKinds[comm(pid)] ?? 0) + rss;
    } catch { /* gone meanwhile */ }
  }
  return figures;
}

// The pointer, all along: a second far from the panel, a second over the
// pouch (hovering), each at about 200 events per second. It rests while a
// message is typed, as a hand on the keyboard does.
let running = true;
let resting = null; // resolves the pointer's rest
let stroke = Promise.resolve();
const pointer = (async () => {
  for (let over = false; running; over = !over) {
    if (resting) await resting.promise;
    const [px, py] = over ? [756, 20] : [200, 700];
    const moves = ['mousemove', String(px), String(py)];
    for (let i = 0; i < 100; i++) moves.push('mousemove_relative', '1', '0', 'sleep', '0.005', 'mousemove_relative', '--', '-1', '0', 'sleep', '0.005');
    stroke = run('xdotool', ...moves);
    await stroke;
  }
})();
async function withPointerResting(action) {
  let resolve;
  resting = { promise: new Promise((r) => { resolve = r; }) };
  await stroke;
  await run('xdotool', 'mousemove', '200', '700');
  try {
    await action();
  } finally {
    resting = null;
    resolve();
  }
}

// Open or closed, as seen on the screen: the expanded panel paints the
// middle of its frame, the collapsed one leaves the (black) root window.
const panelOpen = () => !/#000000|srgb\(0,0,0\)/.test(
  execFileSync('import', ['-window', 'root', '-crop', '1x1+756+300', 'txt:-'], { env, encoding: 'utf8' }));
// Presses the toggle key until the panel is as wanted (a press during the
// slide may go to the slide in the other direction).
async function setOpen(open) {
  for (let i = 0; i < 4 && panelOpen() !== open; i++) {
    await run('xdotool', 'key', 'alt+space');
    await sleep(700);
  }
}
let missedReloads = 0; // reloads after which no page load followed in 15 s
const actions = {
  async cycles() {
    await setOpen(true);
    await setOpen(false);
  },
  messages: (n) => withPointerResting(async () => {
    await setOpen(true);
    const owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'text/uri-list', '-i', path.join(dir, 'uri-list')], { stdio: 'ignore', env });
    await new Promise((r) => owner.once('exit', r));
    await run('xdotool', 'key', 'ctrl+v');
    await sleep(500);
    await run('xdotool', 'type', '--delay', '5', `message ${n} with notes`);
    await sleep(500);
    await run('xdotool', 'key', 'Return');
    await sleep(2000); // the page takes the key and sends
    await setOpen(false);
  }),
  async calls() {
    await run('xdotool', 'key', 'ctrl+shift+g');
    await sleep(800);
    await run('pacat', '--playback', '--raw', '-d', 'mic', '--format=s16le', '--rate=48000', '--channels=1', tone);
    await sleep(500);
    await run('xdotool', 'key', 'ctrl+shift+g');
    await sleep(800);
  },
  async reloads() {
    const before = loads();
    // The kernel keeps the first 15 bytes of a command name.
    const pages = kinds().web.filter((pid) => comm(pid) === 'WebKitWebProces');
    for (const pid of pages) process.kill(pid, 'SIGKILL');
    for (let i = 0; i < 300 && loads() === before; i++) await sleep(50);
    if (loads() === before) missedReloads++;
  },
  async restarts() {
    for (const pid of kinds().server) process.kill(pid, 'SIGKILL');
    await sleep(3000);
  },
};

// Every action at its own moment, spread evenly over the run.
const plan = [];
for (const [kind, n] of Object.entries(counts))
  for (let i = 0; i < n; i++) plan.push({ at: ((i + 0.5) / n) * minutes * 60000, kind, i });
plan.sort((a, b) => a.at - b.at);

const begun = Date.now();
const samples10 = [measure()];
const done = Object.fromEntries(Object.keys(counts).map((k) => [k, 0]));
for (let tenth = 1; tenth <= 10; tenth++) {
  const end = begun + (tenth / 10) * minutes * 60000;
  while (plan.length && plan[0].at + begun < end) {
    const next = plan.shift();
    const wait = next.at + begun - Date.now();
    if (wait > 0) await sleep(wait);
    await actions[next.kind](next.i);
    done[next.kind]++;
  }
  if (Date.now() < end) await sleep(end - Date.now());
  samples10.push(measure());
}
running = false;
await pointer;

const usage = (() => {
  try {
    const days = JSON.parse(readFileSync(path.join(home, '.config/quorin/usage.json'), 'utf8'));
    return JSON.stringify(days);
  } catch {
    return 'none';
  }
})();
const alive = app.exitCode === null;
await stopAll([app]);
for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
rmSync(dir, { recursive: true, force: true });

const mb = (v) => `${v.toFixed(1).padStart(7)} MB`;
console.log(`soak, ${minutes} min: ${Object.entries(done).map(([k, n]) => `${n} ${k}`).join(', ')}; ` +
  `the application ${alive ? 'still ran' : 'had ended'} at the end`);
console.log(`usage recorded by the server: ${usage}`);
if (missedReloads) console.log(`${missedReloads} of the reloads were not followed by a page load`);
console.log(`${'tenth'.padEnd(6)}${['ui', 'web', 'server'].map((k) => `${k} RSS`.padStart(11) + `${k} fds`.padStart(9)).join('')}`);
samples10.forEach((s, i) => console.log(`${String(i).padEnd(6)}${['ui', 'web', 'server']
  .map((k) => mb(s[k].rss).padStart(11) + String(s[k].fds).padStart(9)).join('')}`));
const warm = samples10[1];
const last = samples10[10];
// The anonymous part is the process's own memory; the rest of its resident
// figure is mostly shared library pages, which come and go with use.
for (const k of ['ui', 'web', 'server'])
  console.log(`${k}: growth after the warm-up ${(last[k].rss - warm[k].rss).toFixed(1)} MB ` +
    `(anonymous ${(last[k].anon - warm[k].anon).toFixed(1)} MB), descriptors ${warm[k].fds} -> ${last[k].fds}`);
for (const kind of Object.keys({ ...warm.webKinds, ...last.webKinds }))
  console.log(`  ${kind}: ${(warm.webKinds[kind] ?? 0).toFixed(1)} -> ${(last.webKinds[kind] ?? 0).toFixed(1)} MB`);
