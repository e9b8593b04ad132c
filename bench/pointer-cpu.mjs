// CPU use and wake-ups with the pointer moving at about 200 events per
// second (XTest motion, as a mouse makes), far from the panel and over the
// pouch, then still; the same for the floor (bench/floor-view with the
// bundle's server, its window where the panel is). Counts the UI process,
// its web and network processes and the X server. Run as root from
// scripts/bench.sh (own network namespace; the X servers are its own).
// The application and the floor run side by side, each on an X server of
// its own (the floor's server in a network namespace of its own, as both
// take the same port), and each case is measured in one-second slices that
// alternate between them (app, floor, floor, app...): the machine's speed
// drifts by a quarter from one ten-second stretch to the next, which one
// after the other would measure as much as their difference.
//   node bench/pointer-cpu.mjs build/Quorin.app build/bench/zarvo_floor_view [seconds] [rounds]
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { descendants, median, sleep, startApp, startFloorAside, startXServer } from './local-port.mjs';

const bundle = process.argv[2] ?? 'build/Quorin.app';
const floorView = process.argv[3] ?? 'build/bench/zarvo_floor_view';
const seconds = Number(process.argv[4] ?? 5);
const rounds = Number(process.argv[5] ?? 5);

// The panel sits at the top centre of the 1512-point screen; the pouch is
// the 212 x 56 region at the middle of its top edge.
const far = [100, 700];
const pouch = [756, 28];

const appDisplay = `:${200 + (process.pid % 300)}`;
const floorDisplay = `:${500 + (process.pid % 300)}`;
const appX = await startXServer(appDisplay);
const floorX = await startXServer(floorDisplay);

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
function groups(ui, x) {
  const children = descendants(ui);
  return {
    ui: [ui],
    web: children.filter((p) => comm(p).startsWith('WebKit')),
    x: [x.pid],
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

function xdotool(display, args) {
  return new Promise((resolve) =>
    spawn('xdotool', args, { stdio: 'ignore', env: { ...process.env, DISPLAY: display } }).once('exit', resolve));
}
// Adds what `g` used over `secs` to `into` (CPU seconds, switches).
function accumulate(into, before, after, secs) {
  for (const name of Object.keys(before)) {
    into[name] ??= { cpu: 0, switches: 0 };
    into[name].cpu += cpuSeconds(before[name].threads, after[name].threads);
    into[name].switches += after[name].switches - before[name].switches;
  }
  into.secs = (into.secs ?? 0) + secs;
}
function rates(total, events) {
  const d = { rate: events / total.secs };
  for (const [name, v] of Object.entries(total))
    if (name !== 'secs') d[name] = { cpu: (100 * v.cpu) / total.secs, wakeups: v.switches / total.secs };
  return d;
}
// One second of motion on one side: 100 steps right and back.
async function slice(side, totals) {
  const moves = [];
  for (let i = 0; i < 100; i++) moves.push('mousemove_relative', '1', '0', 'sleep', '0.005', 'mousemove_relative', '--', '-1', '0', 'sleep', '0.005');
  const before = sample(side.g);
  const start = process.hrtime.bigint();
  await xdotool(side.display, moves);
  accumulate(totals, before, sample(side.g), Number(process.hrtime.bigint() - start) / 1e9);
}
async function measureMotion(sides, at) {
  for (const side of sides) await xdotool(side.display, ['mousemove', String(at[0]), String(at[1])]);
  await sleep(500);
  const totals = sides.map(() => ({}));
  for (let i = 0; i < seconds; i++) {
    const order = i % 2 ? [1, 0] : [0, 1];
    for (const k of order) await slice(sides[k], totals[k]);
  }
  return totals.map((t) => rates(t, 200 * seconds));
}
async function measureStill(sides) {
  const before = sides.map((side) => sample(side.g));
  await sleep(seconds * 1000);
  return sides.map((side, k) => difference(before[k], sample(side.g), seconds));
}

async function round() {
  process.env.DISPLAY = appDisplay;
  const app = startApp(bundle, 'pointer');
  const floor = startFloorAside(bundle, floorView, floorDisplay);
  try {
    await Promise.all([app.loaded, floor.loaded]);
    await sleep(3500); // the geometry reports after the load
    const sides = [
      { g: groups(app.child.pid, appX), display: appDisplay },
      { g: groups(floor.view.pid, floorX), display: floorDisplay },
    ];
    const far_ = await measureMotion(sides, far);
    const pouch_ = await measureMotion(sides, pouch);
    for (const side of sides) await xdotool(side.display, ['mousemove', String(far[0]), String(far[1])]);
    await sleep(1000);
    const still = await measureStill(sides);
    return [0, 1].map((k) => ({ far: far_[k], pouch: pouch_[k], still: still[k], rss: rssMB(k ? floor.view.pid : app.child.pid) }));
  } finally {
    await Promise.all([app.stop(), floor.stop()]);
  }
}

// Every figure is the median of its rounds.
const apps = [];
const floors = [];
try {
  for (let i = 0; i < rounds; i++) {
    const [a, f] = await round();
    apps.push(a);
    floors.push(f);
  }
} finally {
  appX.kill();
  floorX.kill();
}
const of = (runs, pick) => median(runs.map(pick));

const pct = (v) => `${v.toFixed(2).padStart(6)} %`;
const per = (v) => `${v.toFixed(1).padStart(7)} /s`;
const line = (label, a, b) => console.log(`${label.padEnd(46)} ${a.padEnd(14)} floor ${b}`);
console.log(`pointer, ${seconds} s per case in one-second slices alternating with the floor, median of ${rounds} rounds, motion at ` +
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
  // Each round's ratio pairs the two sides measured together; the median of
  // those, not the ratio of the two medians, which may come from different
  // rounds.
  const paired = apps.map((r, i) => sum(r[where]) / sum(floors[i][where]));
  const rounds = paired.map((v) => `${v.toFixed(2)}x`).join(' ');
  line(`${title}: UI + web + network CPU`, pct(a(sum)), `${pct(f(sum))}   ratio ${median(paired).toFixed(2)}x (rounds: ${rounds})`);
}
line('still pointer: UI process CPU', pct(of(apps, (r) => r.still.ui.cpu)), pct(of(floors, (r) => r.still.ui.cpu)));
line('still pointer: UI main thread wake-ups', per(of(apps, (r) => r.still.ui.wakeups)), per(of(floors, (r) => r.still.ui.wakeups)));
line('still pointer: Node server wake-ups', per(of(apps, (r) => r.still.node.wakeups)), per(of(floors, (r) => r.still.node.wakeups)));
const appRss = of(apps, (r) => r.rss), floorRss = of(floors, (r) => r.rss);
line('UI process RSS after the cases', `${appRss.toFixed(1)} MB`, `${floorRss.toFixed(1)} MB   +${(appRss - floorRss).toFixed(1)} MB`);
