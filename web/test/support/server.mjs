// Starts and stops web/server.mjs for tests. The server always binds
// 127.0.0.1:4789, so callers run where that port is their own: in a private
// network namespace (see tests/e2e/CMakeLists.txt).

import { after } from 'node:test';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVER = path.join(WEB_DIR, 'server.mjs');
export const HOST = '127.0.0.1';
export const PORT = 4789;
export const ORIGIN_HOST = `${HOST}:${PORT}`;

// Every process and folder we make, so nothing outlives the test run.
const children = new Set();
export const strayPids = new Set();
const tempDirs = [];
after(() => {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  for (const pid of strayPids) if (isAlive(pid)) process.kill(pid, 'SIGKILL');
  for (const dir of tempDirs) rmSync(dir, { recursive: true, force: true });
});

export const newToken = () => randomBytes(32).toString('base64url');
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh home folder, so the server's roster and usage files are the test's own.
export function tempHome() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-home-'));
  tempDirs.push(dir);
  return dir;
}

// The environment the app gives the server: a short allow-list plus our two
// variables, with HOME pointing at a fresh folder unless `extra` names one.
export function serverEnv(extra = {}) {
  const env = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (/^(USER|LOGNAME|PATH|SHELL|TMPDIR|LANG|TZ|LC_.*)$/.test(key)) env[key] = value;
  }
  return { HOME: extra.HOME ?? tempHome(), ...env, ...extra };
}

export function track(child) {
  children.add(child);
  child.output = '';
  child.stdout?.on('data', (d) => { child.output += d; });
  child.stderr?.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

export function spawnServer(env) {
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

export async function waitUntilListening(child, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child && child.exitCode !== null) throw new Error(`server exited early:\n${child.output}`);
    if (await canConnect()) return;
    await sleep(25);
  }
  throw new Error('server did not start listening');
}

export async function waitUntilPortFree(timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (await canConnect()) {
    if (Date.now() > deadline) throw new Error(`port ${PORT} still in use`);
    await sleep(25);
  }
}

export async function startServer(token, extraEnv = {}) {
  const env = serverEnv({ ZARVO_RAZOD_EXIT_WITH_PARENT: '1', ...extraEnv });
  if (token !== undefined) env.ZARVO_RAZOD_AUTH_TOKEN = token;
  const child = spawnServer(env);
  child.home = env.HOME;
  await waitUntilListening(child);
  return child;
}

// Waits until the child has printed something matching `pattern`.
export async function waitForOutput(child, pattern, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (!pattern.test(child.output)) {
    if (Date.now() > deadline) throw new Error(`no output matching ${pattern} in:\n${child.output}`);
    await sleep(10);
  }
}

export async function stopServer(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const result = await child.exited;
  await waitUntilPortFree();
  return result;
}

// A zombie still answers kill(pid, 0), so consult /proc for its state as well.
export function isAlive(pid) {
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

export function request({ path: reqPath = '/api/bootstrap', method = 'GET', host = ORIGIN_HOST, auth, headers = {}, body } = {}) {
  const all = { Host: host, ...headers };
  if (auth !== undefined) all.Authorization = auth;
  return new Promise((resolve, reject) => {
    const req = http.request({ host: HOST, port: PORT, path: reqPath, method, headers: all, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// POSTs JSON and returns the answer, with `lines` parsed when it streams NDJSON.
export async function postJson(reqPath, value, auth, extraHeaders = {}) {
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  const res = await request({ path: reqPath, method: 'POST', auth, body, headers: { 'Content-Type': 'application/json', ...extraHeaders } });
  if (/ndjson/.test(res.headers['content-type'] ?? '')) res.lines = res.body.trim().split('\n').map((l) => JSON.parse(l));
  return res;
}
