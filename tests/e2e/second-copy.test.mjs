import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BUNDLE, bootstrapStatus, copyBundle, dismissAlert, isRunning, launchApp, serverChildOf, startX, waitFor, waitForOutput,
} from './harness.mjs';

test('a second copy shows the alert and quits; the first copy and its server keep running', async () => {
  const display = await startX();
  const first = launchApp(BUNDLE, display);
  await waitForOutput(first, '[ZarvoRazod] server verified', 15000);
  const firstServer = serverChildOf(first);

  const second = launchApp(copyBundle(), display);
  await dismissAlert(display);
  assert.deepEqual(await second.exit(), { code: 0, signal: null });
  assert.doesNotMatch(second.output, /server verified/);

  assert.ok(isRunning(first.pid));
  assert.ok(isRunning(firstServer));
  assert.equal(await bootstrapStatus(), 401, 'the first server still holds the port');
  first.kill('SIGTERM');
  await first.exit();
});

test('SIGKILL of the application ends its server', async () => {
  const display = await startX();
  const app = launchApp(BUNDLE, display);
  await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
  const server = serverChildOf(app);
  app.kill('SIGKILL');
  await app.exit();
  await waitFor(() => !isRunning(server), 1500, 'the orphaned server to exit');
  await waitFor(async () => (await bootstrapStatus()) === null, 1500, 'the port to close');
});
