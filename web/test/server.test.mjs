// Tests for web/server.mjs: token, Host check, page and process lifecycle.
// The server always binds 127.0.0.1:4789, so run them where that port is
// free, ideally in a private network namespace:
//   unshare -n sh -c 'ip link set lo up && node --test web/test/server.test.mjs'

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import {
  HOST, PORT, SERVER, WEB_DIR, isAlive, newToken, request, serverEnv, sleep, spawnServer,
  startServer, stopServer, strayPids, track, waitUntilListening, waitUntilPortFree,
} from './support/server.mjs';

describe('server started with a token', () => {
  const token = newToken();
  const bearer = `Bearer ${token}`;
  let server;
  const bodies = [];
  const send = async (options) => {
    const res = await request(options);
    bodies.push(res.body);
    return res;
  };

  before(async () => { server = await startServer(token); });
  after(async () => { await stopServer(server); });

  it('answers bootstrap with the right token', async () => {
    const res = await send({ auth: bearer });
    assert.equal(res.status, 200);
    assert.deepEqual(JSON.parse(res.body), { ok: true });
    assert.equal(res.headers['cache-control'], 'no-store');
    assert.equal((await send({ method: 'HEAD', auth: bearer })).status, 200);
  });

  it('rejects bootstrap without the exact token', async () => {
    const flipped = token.slice(0, -1) + (token.endsWith('A') ? 'B' : 'A');
    const cases = [
      ['missing header', undefined],
      ['wrong token of same length', `Bearer ${flipped}`],
      ['"Bearer" with no token', 'Bearer'],
      ['"Bearer " with empty token', 'Bearer '],
      ['longer token', `${bearer}x`],
      ['shorter token', bearer.slice(0, -1)],
      ['bare token', token],
      ['lowercase scheme', `bearer ${token}`],
      ['extra space', `Bearer  ${token}`],
    ];
    for (const [name, auth] of cases) {
      const res = await send({ auth });
      assert.equal(res.status, 401, name);
    }
  });

  it('refuses foreign Host headers even with the right token', async () => {
    for (const host of ['localhost:4789', 'evil.example', '127.0.0.1', '127.0.0.1:80', '[::1]:4789']) {
      for (const reqPath of ['/api/bootstrap', '/?native=1']) {
        const res = await send({ host, path: reqPath, auth: bearer });
        assert.equal(res.status, 421, `${host} ${reqPath}`);
      }
    }
  });

  it('guards every /api route with the token', async () => {
    const cases = [
      // [path, method, auth, expected status]
      ['/api/other', 'GET', undefined, 401],
      ['/api', 'GET', undefined, 401],
      ['/api/bootstrap', 'POST', undefined, 401],
      ['/api/other', 'GET', bearer, 404],
      ['/api', 'GET', bearer, 404],
      ['/api/bootstrap', 'POST', bearer, 405],
      ['/api/bootstrap', 'DELETE', bearer, 405],
    ];
    for (const [reqPath, method, auth, status] of cases) {
      const res = await send({ path: reqPath, method, auth });
      assert.equal(res.status, status, `${method} ${reqPath} auth=${auth !== undefined}`);
      assert.match(res.headers['content-type'], /^application\/json/);
    }
  });

  it('serves the page as strict, uncached HTML', async () => {
    for (const reqPath of ['/?native=1', '/']) {
      const res = await send({ path: reqPath });
      assert.equal(res.status, 200, reqPath);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.equal(res.headers['cache-control'], 'no-store');
      assert.match(res.headers['content-security-policy'], /default-src 'self'/);
      assert.doesNotMatch(res.headers['content-security-policy'], /unsafe-eval|\*/);
      assert.match(res.body, /<title>Quorin<\/title>/);
      assert.match(res.body, /id="notch-pouch"/);
    }
    for (const reqPath of ['/index.html', '/favicon.ico', '//evil.example/']) {
      assert.equal((await send({ path: reqPath })).status, 404, reqPath);
    }
  });

  it('never reveals the token in responses or output, and exits 0 on SIGTERM', async () => {
    assert.ok(bodies.length > 0);
    for (const body of bodies) assert.ok(!body.includes(token));
    const { code } = await stopServer(server);
    assert.equal(code, 0);
    assert.ok(!server.output.includes(token));
  });
});

describe('server started without a usable token', () => {
  for (const [name, token] of [['empty token', ''], ['no token variable', undefined]]) {
    it(`never answers 200 under /api/ (${name})`, async () => {
      const server = await startServer(token);
      try {
        for (const auth of [undefined, '', 'Bearer', 'Bearer ', 'Bearer undefined', 'Bearer null']) {
          for (const reqPath of ['/api/bootstrap', '/api/other']) {
            const res = await request({ path: reqPath, auth });
            assert.equal(res.status, 401, `${reqPath} auth=${JSON.stringify(auth)}`);
          }
        }
      } finally {
        await stopServer(server);
      }
    });
  }
});

describe('process lifecycle', () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    it(`closes and exits 0 on ${signal}`, async () => {
      const server = await startServer(newToken());
      const started = Date.now();
      server.kill(signal);
      const { code } = await server.exited;
      assert.equal(code, 0);
      assert.ok(Date.now() - started < 1500, 'exit was not prompt');
      await waitUntilPortFree();
    });
  }

  it('exits with code 1 when the port is taken', async () => {
    const blocker = net.createServer();
    await new Promise((resolve, reject) => blocker.once('error', reject).listen(PORT, HOST, resolve));
    try {
      const token = newToken();
      const server = spawnServer(serverEnv({ ZARVO_RAZOD_AUTH_TOKEN: token, ZARVO_RAZOD_EXIT_WITH_PARENT: '1' }));
      const { code } = await server.exited;
      assert.equal(code, 1);
      assert.match(server.output, /^\[ZarvoRazod server\] cannot listen on 127\.0\.0\.1:4789: EADDRINUSE\n$/);
      assert.ok(!server.output.includes(token));
    } finally {
      await new Promise((resolve) => blocker.close(resolve));
    }
  });

  it('serves on a listening socket it is given instead of binding the port', async () => {
    // The app binds the port and passes the socket as descriptor 3.
    const holder = net.createServer();
    await new Promise((resolve, reject) => holder.once('error', reject).listen(PORT, HOST, resolve));
    const token = newToken();
    const env = serverEnv({ ZARVO_RAZOD_AUTH_TOKEN: token, ZARVO_RAZOD_LISTEN_FD: '3' });
    const server = track(spawn(process.execPath, [SERVER], {
      cwd: WEB_DIR, env, stdio: ['ignore', 'pipe', 'pipe', holder._handle.fd],
    }));
    // Only the server accepts from now on; the socket stays open in it.
    await new Promise((resolve) => holder.close(resolve));
    try {
      await waitUntilListening(server);
      assert.equal((await request({ auth: `Bearer ${token}` })).status, 200);
      assert.equal((await request({ auth: 'Bearer other' })).status, 401);
    } finally {
      await stopServer(server);
    }
    assert.doesNotMatch(server.output, /cannot listen/);
  });

  it('refuses a listening descriptor that is not a number', async () => {
    const server = spawnServer(serverEnv({ ZARVO_RAZOD_AUTH_TOKEN: newToken(), ZARVO_RAZOD_LISTEN_FD: '3; rm' }));
    const { code } = await server.exited;
    assert.equal(code, 1);
    assert.match(server.output, /ZARVO_RAZOD_LISTEN_FD is not a descriptor number/);
  });

  it('exits soon after its parent is killed', async () => {
    // An intermediate parent spawns the server, reports its pid, then idles.
    const parentScript = `
      const { spawn } = require('node:child_process');
      const child = spawn(process.execPath, [${JSON.stringify(SERVER)}], { cwd: ${JSON.stringify(WEB_DIR)}, stdio: 'ignore' });
      console.log(child.pid);
      setInterval(() => {}, 60000);
    `;
    const env = serverEnv({ ZARVO_RAZOD_AUTH_TOKEN: newToken(), ZARVO_RAZOD_EXIT_WITH_PARENT: '1' });
    const parent = track(spawn(process.execPath, ['-e', parentScript], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
    const serverPid = await new Promise((resolve, reject) => {
      parent.stdout.once('data', (d) => resolve(Number.parseInt(String(d), 10)));
      parent.once('exit', () => reject(new Error(`parent exited early:\n${parent.output}`)));
    });
    strayPids.add(serverPid);
    await waitUntilListening();
    assert.ok(isAlive(serverPid));

    parent.kill('SIGKILL');
    await parent.exited;
    const killedAt = Date.now();
    while (isAlive(serverPid) && Date.now() - killedAt < 1500) await sleep(20);
    assert.ok(!isAlive(serverPid), 'server outlived its parent by more than 1.5 s');
    await waitUntilPortFree();
  });
});
