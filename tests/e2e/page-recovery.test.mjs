import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  childrenOf, isRunning, launchWithPuppet, puppetEvents, startX, waitFor, waitForOutput,
} from './harness.mjs';

test('a killed web process is replaced: the page loads again, with its token, and is spoken to', async () => {
  const display = await startX();
  const app = await launchWithPuppet(display);
  const [first] = await puppetEvents('loaded');
  const [webProcess] = childrenOf(app, 'WebKitWebProcess');
  assert.ok(webProcess, 'the page runs in a web process of the application');

  process.kill(webProcess, 'SIGKILL');
  await waitForOutput(app, "[ZarvoRazod] The page's web process crashed; reloading the page in 0.5 s", 10000);
  const second = await waitFor(async () => (await puppetEvents('loaded')).find((e) => e.instance !== first.instance),
    20000, 'the page to load again');
  assert.equal(second.detail.token, first.detail.token);
  assert.equal(second.detail.href, 'http://127.0.0.1:4789/?native=1');
  // The native side talks to the new document.
  await waitFor(async () => (await puppetEvents('command')).some(
    (e) => e.instance === second.instance && e.detail.action === 'setRazodGeometry'), 10000, 'geometry for the new page');

  assert.ok(isRunning(app.pid));
  app.kill('SIGTERM');
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
});
