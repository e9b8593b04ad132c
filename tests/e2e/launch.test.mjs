import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  BUNDLE, bootstrapStatus, copyBundle, isRunning, launchApp, serverChildOf, sleep, startX, waitFor, waitForOutput,
} from './harness.mjs';

test('the bundle starts its own server, proves it and keeps running; SIGTERM ends both', async () => {
  const display = await startX();
  const app = launchApp(BUNDLE, display);
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  const server = serverChildOf(app);
  assert.ok(isRunning(server));
  // The server answers only this launch's token, which the test does not know.
  assert.equal(await bootstrapStatus(), 401);
  assert.equal(await bootstrapStatus('not-the-token'), 401);
  await sleep(500);
  assert.ok(isRunning(app.pid), 'the application keeps running once verified');

  app.kill('SIGTERM');
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
  await waitFor(() => !isRunning(server), 3000, 'the server to end');
  assert.doesNotMatch(app.output, /Failed to start/);
});

test('a moved bundle still finds its server', async () => {
  const display = await startX();
  const app = launchApp(copyBundle(), display);
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  app.kill('SIGTERM');
  await app.exit();
});

test('a low limit on open descriptors is raised for the application and its server', async () => {
  const display = await startX();
  const app = launchApp(BUNDLE, display, {}, { fileLimit: 1024 });
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  const softLimit = (pid) => Number(readFileSync(`/proc/${pid}/limits`, 'utf8').match(/^Max open files\s+(\d+)/m)[1]);
  const hardLimit = Number(readFileSync(`/proc/${app.pid}/limits`, 'utf8').match(/^Max open files\s+\d+\s+(\d+)/m)[1]);
  const wanted = Math.min(hardLimit, 8192);
  assert.equal(softLimit(app.pid), wanted);
  // Node raises its own soft limit further, up to the hard one.
  assert.ok(softLimit(serverChildOf(app)) >= wanted);
  app.kill('SIGTERM');
  await app.exit();
});
