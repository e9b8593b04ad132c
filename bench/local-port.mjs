// Waiting helpers the benchmarks share: both run the application and then
// the floor on the local server's port, one after the other.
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
