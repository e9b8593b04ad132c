import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  BUNDLE, bootstrapStatus, childrenOf, copyBundle, dismissAlert, isRunning, launchApp, serverChildOf, sleep, startX, waitFor,
  waitForOutput,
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

test('too low a limit on open files or on memory is named, in an alert too, and nothing else starts', async () => {
  const display = await startX();
  const cases = [
    [{ n: 24 }, /Quorin: The limit on open files \(ulimit -n\) is 24; Quorin needs at least \d+\./],
    [{ v: 4 * 1024 * 1024 }, /Quorin: The limit on virtual memory \(ulimit -v\) is 4194304 KB; Quorin needs at least \d+ KB\./],
  ];
  for (const [limits, named] of cases) {
    const app = launchApp(BUNDLE, display, {}, { limits });
    await dismissAlert(display);
    assert.deepEqual(await app.exit(), { code: 1, signal: null });
    assert.match(app.output, named);
    assert.doesNotMatch(app.output, /server verified/);
  }
});

test('GTK starts without OpenGL, and the programs started do not inherit that; a GDK_GL the user set is kept', async () => {
  const display = await startX();
  const environment = (pid) => readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
  for (const [given, passedOn] of [[undefined, undefined], ['always', 'GDK_GL=always']]) {
    const app = launchApp(BUNDLE, display, given ? { GDK_GL: given } : {});
    await waitForOutput(app, '[ZarvoRazod] server verified', 15000);
    const [web] = await waitFor(() => childrenOf(app, 'WebKitWebProcess')[0] && childrenOf(app, 'WebKitWebProcess'),
      15000, 'the web process');
    // GDK's OpenGL goes through GLX; WebKit's own, in the same process, through EGL.
    assert.equal(/libGLX_mesa/.test(readFileSync(`/proc/${app.pid}/maps`, 'utf8')), given === 'always');
    assert.equal(environment(web).find((v) => v.startsWith('GDK_GL=')), passedOn);
    assert.equal(environment(serverChildOf(app)).find((v) => v.startsWith('GDK_GL=')), undefined);
    app.kill('SIGTERM');
    await app.exit();
  }
});
