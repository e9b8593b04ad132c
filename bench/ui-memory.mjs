// Resident memory of the UI process with the page shown for 8 s, beside the
// floor (bench/floor-view with the bundle's server), in interleaved rounds;
// prints the medians. With --detail, also where the difference lies: the
// resident kilobytes of each library and of each kind of anonymous memory,
// medians over the rounds, app against floor. Run it in a private network
// namespace with a session bus, as scripts/bench.sh does (the X server is its
// own):
//   node bench/ui-memory.mjs build/Quorin.app build/bench/zarvo_floor_view [rounds] [--detail]
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { median, portFree, sleep, startApp, startFloor, startXServer } from './local-port.mjs';

const args = process.argv.slice(2).filter((a) => a !== '--detail');
const detail = process.argv.includes('--detail');
const bundle = args[0] ?? 'build/Quorin.app';
const floorView = args[1] ?? 'build/bench/zarvo_floor_view';
const rounds = Number(args[2] ?? 5);
const shownFor = 8000;

const display = `:${200 + (process.pid % 300)}`;
const xvfb = await startXServer(display);
process.env.DISPLAY = display;

function rssMB(pid) {
  const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Rss:\s+(\d+)/m);
  return Number(m[1]) / 1024;
}
// Resident kilobytes by what is mapped: a library's file name, or the kind
// of anonymous memory ([heap], [anon], [stack]...).
function rssByMapping(pid) {
  const totals = new Map();
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
    if (header) {
      name = header[1] ? path.basename(header[1]) : '[anon]';
      continue;
    }
    const rss = line.match(/^Rss:\s+(\d+)/);
    if (rss) totals.set(name, (totals.get(name) ?? 0) + Number(rss[1]));
    // Whole 2 MB pages of a library's file, mapped at once when the page
    // cache happens to hold them so: noise from the machine, not the program.
    const huge = line.match(/^FilePmdMapped:\s+(\d+)/);
    if (huge && Number(huge[1])) totals.set(`${name} (2 MB pages)`, (totals.get(`${name} (2 MB pages)`) ?? 0) + Number(huge[1]));
  }
  return totals;
}

async function measure(pid, loaded) {
  await loaded;
  await sleep(shownFor);
  return { rss: rssMB(pid), maps: detail ? rssByMapping(pid) : null };
}

async function app() {
  const run = startApp(bundle, 'memory');
  try {
    return await measure(run.child.pid, run.loaded);
  } finally {
    await run.stop();
  }
}

async function floor() {
  const run = startFloor(bundle, floorView);
  try {
    return await measure(run.view.pid, run.loaded);
  } finally {
    await run.stop();
  }
}

const apps = [];
const floors = [];
try {
  for (let i = 0; i < rounds; i++) {
    await portFree();
    apps.push(await app());
    floors.push(await floor());
  }
} finally {
  xvfb.kill();
}

const appRss = median(apps.map((r) => r.rss));
const floorRss = median(floors.map((r) => r.rss));
console.log(`UI memory, page shown ${shownFor / 1000} s, median of ${rounds} interleaved rounds`);
console.log(`  app runs: ${apps.map((r) => r.rss.toFixed(1)).join(' ')} MB`);
console.log(`  floor runs: ${floors.map((r) => r.rss.toFixed(1)).join(' ')} MB`);
console.log(`${'UI process resident memory'.padEnd(46)} ${`${appRss.toFixed(1)} MB`.padEnd(14)} floor ` +
  `${floorRss.toFixed(1)} MB   +${(appRss - floorRss).toFixed(1)} MB`);
if (detail) {
  const names = new Set([...apps, ...floors].flatMap((r) => [...r.maps.keys()]));
  const kb = (runs, name) => median(runs.map((r) => r.maps.get(name) ?? 0));
  const rows = [...names].map((name) => [name, kb(apps, name), kb(floors, name)])
    .filter(([, a, f]) => Math.abs(a - f) >= 100)
    .sort((x, y) => (y[1] - y[2]) - (x[1] - x[2]));
  console.log(`  ${'mapping'.padEnd(40)} ${'app kB'.padStart(8)} ${'floor kB'.padStart(9)} ${'diff'.padStart(8)}`);
  for (const [name, a, f] of rows)
    console.log(`  ${name.slice(0, 40).padEnd(40)} ${String(a).padStart(8)} ${String(f).padStart(9)} ${String(a - f).padStart(8)}`);
}
