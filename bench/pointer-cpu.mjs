// CPU use and wake-ups with the pointer moving at about 200 events per
// second (XTest motion, as a mouse makes), far from the panel and over the
// pouch, then still; the same for the floor (bench/floor-view with the
// bundle's server, its window where the panel is). Counts the UI process,
// its web and network processes and the X server. Run as root from
// scripts/bench.sh (own network namespace; the X server is its own).
//   node bench/pointer-cpu.mjs build/Quorin.app build/bench/zarvo_floor_view [seconds] [rounds]
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { descendants, median, sleep, startApp, startFloor } from './local-port.mjs';

const bundle = process.argv[2] ?? 'build/Quorin.app';
const floorView = process.argv[3] ?? 'build/bench/zarvo_floor_view';
const seconds = Number(process.argv[4] ?? 5);
const rounds = Number(process.argv[5] ?? 5);

// The panel sits at the top centre of the 1512-point screen; the pouch is
// the 212 x 56 region at the middle of its top edge.
const far = [100, 700];
const pouch = [756, 28];

const display = `:${200 + (process.pid % 300)}`;
const xvfb = spawn('Xvfb', [display, '-screen', '0', '1512x982x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
const socket = `/tmp/.X11-unix/X${display.slice(1)}`;
for (let i = 0; i < 200 && !existsSync(socket); i++) await sleep(50);
process.env.DISPLAY = display;

function comm(pid) {
  try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; }
}
// Time on a CPU in nanoseconds of each of the process's threads, by thread
// (the clock-tick figures of /proc/<pid>/stat are 10 ms steps, a fifth of
// the far-from-the-panel figure over a 5 s case).
function threadTimes(pid, into) {
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return; // the process has gone
  }
  for (const task of tasks) {
    try {
      into.set(task, Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]));
    } catch {
      // the thread has just ended
    }
  }
}
// A thread's time counts from the first sample it is in; a thread that
// ends between the samples is left out.
function cpuSeconds(a, b) {
  let ns = 0;
  for (const [task, time] of b) ns += time - (a.get(task) ?? 0);
  return ns / 1e9;
}
function switches(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return [...status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)].reduce((s, m) => s + Number(m[1]), 0);
  } catch {
    return 0;
  }
}
function rssMB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
  return m ? Number(m[1]) / 1024 : 0;
}
// The process groups measured: the UI process, its WebKit processes, the X
// server, and the local server.
function groups(ui, extra = []) {
  const children = [...descendants(ui), ...extra.flatMap((p) => [p, ...descendants(p)])];
  return {
    ui: [ui],
    web: children.filter((p) => comm(p).startsWith('WebKit')),
    x: [xvfb.pid],
    node: children.filter((p) => /^node$/i.test(comm(p))),
  };
}
function sample(g) {
  const s = {};
  for (const [name, pids] of Object.entries(g)) {
    const threads = new Map();
    for (const p of pids) threadTimes(p, threads);
    s[name] = { threads, switches: pids.reduce((t, p) => t + switches(p), 0) };
  }
  return s;
}
function difference(a, b, secs) {
  const d = {};
  for (const name of Object.keys(a))
    d[name] = { cpu: (100 * cpuSeconds(a[name].threads, b[name].threads)) / secs, wakeups: (b[name].switches - a[name].switches) / secs };
  return d;
}

function xdotool(args) {
  return new Promise((resolve) => spawn('xdotool', args, { stdio: 'ignore' }).once('exit', resolve));
}
async function measureMotion(g, at) {
  await xdotool(['mousemove', String(at[0]), String(at[1])]);
  await sleep(500);
  const moves = [];
  const pairs = Math.round(seconds * 100);
  for (let i = 0; i < pairs; i++) moves.push('mousemove_relative', '1', '0', 'sleep', '0.005', 'mousemove_relative', '--', '-1', '0', 'sleep', '0.005');
  const before = sample(g);
  const start = process.hrtime.bigint();
  await xdotool(moves);
  const secs = Number(process.hrtime.bigint() - start) / 1e9;
  const d = difference(before, sample(g), secs);
  d.rate = (2 * pairs) / secs;
  return d;
}
async function measureStill(g) {
  const before = sample(g);
  await sleep(seconds * 1000);
  return difference(before, sample(g), seconds);
}

async function measure(ui, extra, loaded) {
  await loaded;
  await sleep(3500); // the geometry reports after the load
  const g = groups(ui.pid, extra);
  const result = { far: await measureMotion(g, far), pouch: await measureMotion(g, pouch) };
  await xdotool(['mousemove', String(far[0]), String(far[1])]);
  await sleep(1000);
  result.still = await measureStill(g);
  result.rss = rssMB(ui.pid);
  return result;
}

async function measureApp() {
  const run = startApp(bundle, 'pointer');
  try {
    return await measure(run.child, [], run.loaded);
  } finally {
    await run.stop();
  }
}
async function measureFloor() {
  const run = startFloor(bundle, floorView);
  try {
    return await measure(run.view, [run.server.pid], run.loaded);
  } finally {
    await run.stop();
  }
}

// Rounds alternate between the application and the floor; every figure is
// the median of its rounds.
const apps = [];
const floors = [];
try {
  for (let i = 0; i < rounds; i++) {
    apps.push(await measureApp());
    floors.push(await measureFloor());
  }
} finally {
  xvfb.kill();
}
const of = (runs, pick) => median(runs.map(pick));

const pct = (v) => `${v.toFixed(2).padStart(6)} %`;
const per = (v) => `${v.toFixed(1).padStart(7)} /s`;
const ratio = (a, b) => (b > 0.05 ? `${(a / b).toFixed(2)}x` : '-');
const line = (label, a, b) => console.log(`${label.padEnd(46)} ${a.padEnd(14)} floor ${b}`);
console.log(`pointer, ${seconds} s per case, median of ${rounds} interleaved rounds, motion at ` +
  `${of(apps, (r) => r.far.rate).toFixed(0)} (app) / ${of(floors, (r) => r.far.rate).toFixed(0)} (floor) events/s`);
const sum = (r) => r.ui.cpu + r.web.cpu;
for (const where of ['far', 'pouch']) {
  const a = (pick) => of(apps, (r) => pick(r[where]));
  const f = (pick) => of(floors, (r) => pick(r[where]));
  const title = where === 'far' ? 'far from the panel' : 'over the pouch';
  line(`${title}: UI process CPU`, pct(a((r) => r.ui.cpu)), pct(f((r) => r.ui.cpu)));
  line(`${title}: UI main thread wake-ups`, per(a((r) => r.ui.wakeups)), per(f((r) => r.ui.wakeups)));
  line(`${title}: web + network processes CPU`, pct(a((r) => r.web.cpu)), pct(f((r) => r.web.cpu)));
  line(`${title}: X server CPU`, pct(a((r) => r.x.cpu)), pct(f((r) => r.x.cpu)));
  const rounds = apps.map((r, i) => ratio(sum(r[where]), sum(floors[i][where]))).join(' ');
  line(`${title}: UI + web + network CPU`, pct(a(sum)), `${pct(f(sum))}   ratio ${ratio(a(sum), f(sum))} (rounds: ${rounds})`);
}
line('still pointer: UI process CPU', pct(of(apps, (r) => r.still.ui.cpu)), pct(of(floors, (r) => r.still.ui.cpu)));
line('still pointer: UI main thread wake-ups', per(of(apps, (r) => r.still.ui.wakeups)), per(of(floors, (r) => r.still.ui.wakeups)));
line('still pointer: Node server wake-ups', per(of(apps, (r) => r.still.node.wakeups)), per(of(floors, (r) => r.still.node.wakeups)));
const appRss = of(apps, (r) => r.rss), floorRss = of(floors, (r) => r.rss);
line('UI process RSS after the cases', `${appRss.toFixed(1)} MB`, `${floorRss.toFixed(1)} MB   +${(appRss - floorRss).toFixed(1)} MB`);
