import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyBundle, dismissAlert, isRunning, launchApp, serverChildOf, startX, waitFor } from './harness.mjs';

// Accepts connections on the port and never answers.
const SILENT_SERVER = `
import net from 'node:net';
net.createServer(() => {}).listen({ fd: Number(process.env.ZARVO_RAZOD_LISTEN_FD) });
`;

test('a server that never answers ends in the alert, and the application quits', async () => {
  const display = await startX();
  const app = launchApp(copyBundle(SILENT_SERVER), display);
  const server = await waitFor(() => { try { return serverChildOf(app); } catch { return null; } }, 5000, 'the server');
  await dismissAlert(display);
  assert.deepEqual(await app.exit(), { code: 0, signal: null });
  await waitFor(() => !isRunning(server), 3000, 'the silent server to be terminated');
});
