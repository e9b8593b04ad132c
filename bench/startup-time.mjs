// Launch to page load finished, for the built bundle and for the floor (the
// bundle's own server and bench/floor-view started together), in interleaved
// runs; prints the medians and their ratio. Run it in a private network
// namespace with a display, as scripts/bench.sh does:
//   node bench/startup-time.mjs build/Quorin.app build/bench/zarvo_floor_view [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, portFree, stopAll } from './local-port.mjs';

const bundle = process.argv[2] ?? 'build/Quorin.app';
const floorView = process.argv[3] ?? 'build/bench/zarvo_floor_view';
const runs = Number(process.argv[4] ?? 9);
const pageURL = 'http://127.0.0.1:4789/?native=1';
const steps = ['server verified', 'page load started', 'page load committed', 'page load finished'];

const since = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// Runs `children` until `done(line)` has seen every step; returns the times.
function timed(children, watch) {
  return new Promise((resolve, reject) => {
    const times = {};
    const timer = setTimeout(() => finish(new Error('not loaded in 30 s')), 30000);
    let finished = false;
    function finish(error) {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      stopAll(children).then(() => (error ? reject(error) : resolve(times)));
    }
    for (const [child, stream] of watch) {
      let pending = '';
      stream.on('data', (data) => {
        pending += data;
        let nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
          const line = pending.slice(0, nl);
          pending = pending.slice(nl + 1);
          for (const step of [...steps, 'load committed', 'load finished'])
            if (line.includes(step) && !(step in times)) times[step] = since(child.start);
          if ('page load finished' in times || 'load finished' in times) finish();
        }
      });
    }
  });
}

async function app() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'zarvo-startup-'));
  const start = process.hrtime.bigint();
  const child = spawn(path.join(bundle, 'Contents/MacOS/Quorin'), [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ZARVO_RAZOD_DEBUG: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  child.start = start;
  try {
    return await timed([child], [[child, child.stderr]]);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function floor() {
  const start = process.hrtime.bigint();
  const server = spawn('node', [path.resolve(bundle, 'Contents/Resources/app/server.mjs')], {
    cwd: path.join(bundle, 'Contents/Resources/app'),
    env: { ...process.env, ZARVO_RAZOD_AUTH_TOKEN: 'floor-token' },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const view = spawn(floorView, [pageURL, '506', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
  view.start = start;
  return timed([view, server], [[view, view.stdout]]);
}


const appRuns = [];
const floorRuns = [];
for (let i = 0; i < runs; i++) {
  await portFree();
  appRuns.push(await app());
  await portFree();
  floorRuns.push(await floor());
}
const at = (step) => appRuns.map((r) => r[step]).filter((t) => t !== undefined);
const row = (label, ms, floorMs) =>
  console.log(`${label.padEnd(38)} ${ms.toFixed(0).padStart(6)} ms` +
    (floorMs === undefined ? '' : `   floor ${floorMs.toFixed(0).padStart(6)} ms   ratio ${(ms / floorMs).toFixed(2)}`));
console.log(`start-up, median of ${runs} interleaved runs`);
console.log(`  app runs to load finished: ${at('page load finished').map((t) => t.toFixed(0)).join(' ')} ms`);
console.log(`  floor runs: ${floorRuns.map((r) => r['load finished'].toFixed(0)).join(' ')} ms`);
row('launch -> server verified', median(at('server verified')));
row('verified -> page load started', median(appRuns.map((r) => r['page load started'] - r['server verified'])));
row('page load started -> committed', median(appRuns.map((r) => r['page load committed'] - r['page load started'])));
row('launch -> page load finished', median(at('page load finished')), median(floorRuns.map((r) => r['load finished'])));
// The application waits a fixed 0.55 s before its first check of the
// server; the rest, to the page's document (its scripts run from then on),
// is set against the floor's whole way there.
row('launch -> page committed, minus 0.55 s', median(at('page load committed')) - 550,
  median(floorRuns.map((r) => r['load committed'])));
