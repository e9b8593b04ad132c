import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync,
  readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  BUNDLE, isRunning, launchApp, puppetEvents, orderPuppet, startX, waitFor, waitForOutput,
} from './harness.mjs';

// Version 1.0.0, installed in a folder of the test's own, finds 1.1.0 on a
// local HTTPS release server, downloads, verifies and installs it, and the
// new copy takes over from the old one. Both copies are this build's
// executable (built with the test's CA, origin and release key) in bundles
// that differ in their versions; the release is made by the release tools.

const env = process.env;
const pki = env.ZARVO_UPDATE_PKI;
const root = mkdtempSync(path.join(os.tmpdir(), 'quorin-update-e2e-'));
const applications = path.join(root, 'Applications');
const running = path.join(applications, 'Quorin.app');
const temporary = path.join(root, 'tmp');
const puppetFolder = new URL('./puppet', import.meta.url).pathname;
const children = [];

function infoPlist(version, build) {
  const entries = {
    CFBundleIdentifier: 'app.quorin.razod', CFBundleExecutable: 'Quorin', CFBundleName: 'Quorin',
    CFBundleShortVersionString: version, CFBundleVersion: build,
  };
  return '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n' +
    Object.entries(entries).map(([k, v]) => `<key>${k}</key><string>${v}</string>\n`).join('') +
    '</dict></plist>\n';
}

// This build's bundle with the puppet page, the update build's executable
// and the given versions.
function makeBundle(folder, version, build) {
  const bundle = path.join(folder, 'Quorin.app');
  mkdirSync(folder, { recursive: true });
  cpSync(BUNDLE, bundle, { recursive: true, verbatimSymlinks: true });
  rmSync(path.join(bundle, 'Contents/_CodeSignature'), { recursive: true, force: true });
  const app = path.join(bundle, 'Contents/Resources/app');
  rmSync(app, { recursive: true });
  cpSync(puppetFolder, app, { recursive: true });
  copyFileSync(env.ZARVO_UPDATE_EXECUTABLE, path.join(bundle, 'Contents/MacOS/Quorin'));
  chmodSync(path.join(bundle, 'Contents/MacOS/Quorin'), 0o755);
  writeFileSync(path.join(bundle, 'Contents/Info.plist'), infoPlist(version, build));
  return bundle;
}

// Processes running this test's installed executable.
function copiesRunning() {
  const executable = path.join(running, 'Contents/MacOS/Quorin');
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === executable && isRunning(pid);
    } catch {
      return false;
    }
  });
}

const updateStates = async () =>
  (await puppetEvents('command')).filter((e) => e.detail.action === 'update').map((e) => e.detail.state);

let server;
let display;

before(async () => {
  mkdirSync(temporary, { recursive: true });
  makeBundle(applications, '1.0.0', '100');
  execFileSync(env.QUORIN_CODESIGN, ['sign', `${pki}/developer.key`, running]);
  const release = makeBundle(path.join(root, 'build'), '1.1.0', '110');
  execFileSync('sh', [
    env.QUORIN_RELEASE_TOOL, 'publish', `${pki}/developer.key`, `${pki}/release.key`, release,
    `https://127.0.0.1:${env.ZARVO_RELEASE_PORT}`, path.join(root, 'www'), 'Second release',
  ], { env });

  server = spawn('node', [env.RELEASE_SERVER_SCRIPT, pki, 'folder', path.join(root, 'www')], {
    env: { ...env, RELEASE_SERVER_PORT: env.ZARVO_RELEASE_PORT }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  let said = '';
  server.stdout.on('data', (d) => { said += d; });
  await waitFor(() => said.includes('port '), 10000, 'the release server');
  display = await startX();
});

after(() => {
  for (const pid of copiesRunning()) process.kill(pid, 'SIGKILL');
  for (const child of children) if (isRunning(child.pid)) child.kill('SIGKILL');
  server?.stdin.end();
  rmSync(root, { recursive: true, force: true });
});

test('1.0.0 finds, installs and hands over to 1.1.0', async () => {
  const old = launchApp(running, display, { TMPDIR: temporary });
  children.push(old);
  await waitForOutput(old, '[ZarvoRazod] server verified', 15000);
  await waitFor(async () => (await puppetEvents('loaded')).length > 0, 15000, 'the page to load');
  const [{ instance: oldPage }] = await puppetEvents('loaded');

  await orderPuppet('post', { type: 'updateCheck' });
  await waitFor(async () => (await updateStates()).some((s) => s.phase === 'available'), 15000, '"available"');
  assert.deepEqual((await updateStates()).at(-1), { phase: 'available', version: '1.1.0', notes: 'Second release' });

  await orderPuppet('post', { type: 'updateDownload' });
  await waitFor(async () => ['ready', 'error'].includes((await updateStates()).at(-1).phase), 30000, 'the verification');
  const phases = (await updateStates()).map((s) => s.phase);
  assert.deepEqual((await updateStates()).at(-1), { phase: 'ready', version: '1.1.0' });
  assert.deepEqual(phases.slice(0, 3), ['checking', 'available', 'downloading']);
  assert.deepEqual(phases.slice(-2), ['verifying', 'ready']);
  assert.deepEqual((await updateStates()).find((s) => s.phase === 'downloading'),
    { phase: 'downloading', version: '1.1.0', progress: 0 });
  assert.ok(existsSync(path.join(applications, '.Quorin-update.app')));
  assert.deepEqual(readdirSync(temporary), []);

  // "restarting" reaches the page just before the old copy quits, and the
  // page's server goes with it: the page may never get to report it, so the
  // hand-over is judged by the exit and the new copy below.
  await orderPuppet('post', { type: 'updateInstall' });
  assert.equal((await old.exit(15000)).code, 0);

  // The new copy was started with the flag and the old process id, waited
  // for it and removed the old bundle before starting its server.
  const [pid] = await waitFor(() => { const p = copiesRunning(); return p.length ? p : null; }, 15000, 'the new copy');
  const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(1, -1);
  assert.deepEqual(args, ['--quorin-after-update', String(old.pid)]);
  await waitFor(async () => {
    try {
      return (await puppetEvents('loaded')).some((e) => e.instance !== oldPage);
    } catch {
      return false; // between the two servers
    }
  }, 20000, 'the new copy\'s page');
  assert.ok(!existsSync(path.join(applications, '.Quorin-previous.app')));
  assert.ok(!existsSync(path.join(applications, '.Quorin-update.app')));
  assert.match(readFileSync(path.join(running, 'Contents/Info.plist'), 'utf8'), /<string>1\.1\.0<\/string>/);

  await orderPuppet('post', { type: 'updateCheck' });
  await waitFor(async () => (await updateStates()).some((s) => s.phase === 'current'), 15000, '"current"');
  assert.deepEqual((await updateStates()).at(-1), { phase: 'current', version: '1.1.0' });
  process.kill(pid, 'SIGTERM');
});
