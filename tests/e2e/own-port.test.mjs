import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import {
  BUNDLE, bootstrapStatus, dismissAlert, isRunning, launchApp, launchWithPuppet, puppetEvents, serverChildOf,
  startX, waitFor, waitForOutput,
} from './harness.mjs';

// Tries to listen on the application's port; resolves with the error code,
// or with the listening server when it got the port.
function tryListen() {
  return new Promise((resolve) => {
    const server = net.createServer((socket) => { server.accepted.push(socket); socket.destroy(); });
    server.accepted = [];
    server.once('error', (err) => resolve(err.code));
    server.listen(4789, '127.0.0.1', () => resolve(server));
  });
}

test('a program that holds the port first gets no request: the application quits with the alert', async () => {
  const display = await startX();
  const foreign = await tryListen();
  assert.equal(typeof foreign, 'object', 'the test holds the port');
  const app = launchApp(BUNDLE, display);
  await dismissAlert(display);
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
  assert.match(app.output, /Failed to listen on 127\.0\.0\.1:4789: Address already in use/);
  assert.equal(foreign.accepted.length, 0, 'nothing connected to the foreign listener');
  foreign.close();
});

test('no program can take the port while the application runs, not even while its server is down', async () => {
  const display = await startX();
  const app = await launchWithPuppet(display);
  const [{ detail: { token } }] = await puppetEvents('loaded');
  assert.equal(await tryListen(), 'EADDRINUSE');

  const first = serverChildOf(app);
  process.kill(first, 'SIGKILL');
  await waitFor(() => !isRunning(first), 5000, 'the server to end');
  assert.equal(await tryListen(), 'EADDRINUSE', 'the application still holds the port');

  // It comes back on the same socket with the same token.
  await waitForOutput(app, '[ZarvoRazod] The server exited; starting it again', 5000);
  const second = await waitFor(() => { try { return serverChildOf(app); } catch { return null; } }, 5000, 'a new server');
  assert.notEqual(second, first);
  await waitFor(async () => (await bootstrapStatus(token)) === 200, 5000, 'the new server to answer the token');
  assert.equal(await bootstrapStatus('not-the-token'), 401);
  assert.ok(isRunning(app.pid));

  app.kill('SIGTERM');
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
  await waitFor(() => !isRunning(second), 3000, 'the new server to end');
  assert.doesNotMatch(app.output, /giving up/);
});
