// Helpers the benchmarks share: both run the application and then the floor
// on the local server's port, one after the other, each run starting once
// the last one's processes have gone.
import { readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';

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
