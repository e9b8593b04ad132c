import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { childrenOf, isRunning, launchWithPuppet, serverChildOf, waitFor } from './harness.mjs';

test('the X server going away ends the application with status 1, its server and its web processes', async () => {
  const display = 200 + ((process.pid + 350) % 700);
  rmSync(`/tmp/.X11-unix/X${display}`, { force: true });
  rmSync(`/tmp/.X${display}-lock`, { force: true });
  const xvfb = spawn('Xvfb', [`:${display}`, '-noreset', '-screen', '0', '1512x982x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), 10000, 'the X server');
  const app = await launchWithPuppet(`:${display}`);
  const server = serverChildOf(app);
  const webProcesses = childrenOf(app, 'WebKit');
  assert.ok(webProcesses.length > 0, 'web processes run');

  xvfb.kill('SIGKILL');
  assert.deepEqual(await app.exit(10000), { code: 1, signal: null });
  assert.match(app.output, /\[ZarvoRazod\] lost the connection to the X server/);
  await waitFor(() => !isRunning(server) && webProcesses.every((pid) => !isRunning(pid)), 10000,
    'the server and the web processes to end');
});
