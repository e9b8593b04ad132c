// Tests for web/server.mjs. The server always binds 127.0.0.1:4789, so run
// them where that port is free, ideally in a private network namespace:
//   unshare -n sh -c 'ip link set lo up && node --test web/test/'

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SERVER = path.join(WEB_DIR, 'server.mjs');
const HOST = '127.0.0.1';
const PORT = 4789;
const ORIGIN_HOST = `${HOST}:${PORT}`;

// Every process we start, so nothing outlives the test run.
const children = new Set();
const strayPids = new Set();
after(() => {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  for (const pid of strayPids) if (isAlive(pid)) process.kill(pid, 'SIGKILL');
});

const newToken = () => randomBytes(32).toString('base64url');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The environment the app gives the server: a short allow-list plus our two variables.
function serverEnv(extra) {
  const env = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (/^(HOME|USER|LOGNAME|PATH|SHELL|TMPDIR|LANG|TZ|LC_.*)$/.test(key)) env[key] = value;
  }
  return { ...env, ...extra };
}

function track(child) {
  children.add(child);
  child.output = '';
  child.stdout?.on('data', (d) => { child.output += d; });
  child.stderr?.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

function spawnServer(env) {
  return track(spawn(process.execPath, [SERVER], { cwd: WEB_DIR, env, stdio: ['ignore', 'pipe', 'pipe'] }));
}

// Resolves once something accepts TCP connections on the port.
function canConnect() {
  return new Promise((resolve) => {
    const socket = net.connect(PORT, HOST);
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function waitUntilListening(child, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child && child.exitCode !== null) throw new Error(`server exited early:\n${child.output}`);
    if (await canConnect()) return;
    await sleep(25);
  }
  throw new Error('server did not start listening');
}

async function waitUntilPortFree(timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (await canConnect()) {
    if (Date.now() > deadline) throw new Error(`port ${PORT} still in use`);
    await sleep(25);
  }
}

async function startServer(token, extraEnv = {}) {
  const env = serverEnv({ ZARVO_RAZOD_EXIT_WITH_PARENT: '1', ...extraEnv });
  if (token !== undefined) env.ZARVO_RAZOD_AUTH_TOKEN = token;
  const child = spawnServer(env);
  await waitUntilListening(child);
  return child;
}

async function stopServer(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const result = await child.exited;
  await waitUntilPortFree();
  return result;
}

// A zombie still answers kill(pid, 0), so consult /proc for its state as well.
function isAlive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] !== 'Z';
  } catch {
    return false;
  }
}

function request({ path: reqPath = '/api/bootstrap', method = 'GET', host = ORIGIN_HOST, auth } = {}) {
  const headers = { Host: host };
  if (auth !== undefined) headers.Authorization = auth;
  return new Promise((resolve, reject) => {
    const req = http.request({ host: HOST, port: PORT, path: reqPath, method, headers, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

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
