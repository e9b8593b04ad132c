// Measures the time from process start to "server verified" for the built
// bundle, several runs, and prints the median. Run it in a private network
// namespace with a display, as scripts/bench.sh does:
//   node bench/startup-time.mjs build/Quorin.app [runs]
import { spawn } from 'node:child_process';
import path from 'node:path';

const bundle = process.argv[2] ?? 'build/Quorin.app';
const runs = Number(process.argv[3] ?? 9);

function once() {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const app = spawn(path.join(bundle, 'Contents/MacOS/Quorin'), [], {
      env: { ...process.env, ZARVO_RAZOD_DEBUG: '1' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let output = '';
    const timer = setTimeout(() => { app.kill('SIGKILL'); reject(new Error('no verification in 30 s')); }, 30000);
    app.stderr.on('data', (data) => {
      output += data;
      if (output.includes('server verified')) {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        clearTimeout(timer);
        app.once('exit', () => resolve(ms));
        app.kill('SIGTERM');
      }
    });
  });
}

const times = [];
for (let i = 0; i < runs; i++) {
  times.push(await once());
  await new Promise((r) => setTimeout(r, 300)); // let the old server release the port
}
times.sort((a, b) => a - b);
console.log(`runs: ${times.map((t) => t.toFixed(0)).join(' ')} ms`);
console.log(`median start to server verified: ${times[Math.floor(times.length / 2)].toFixed(0)} ms`);
