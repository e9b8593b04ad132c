import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import {
  copyBundle, launchApp, orderPuppet as order, puppetEvents as events, startX, waitFor, waitForOutput,
} from './harness.mjs';

// Settings, launch at login and the ElevenLabs key, seen from the page. The
// application talks to a real keyring (gnome-keyring on a private session
// bus) and to a stand-in for the token service: its own mount namespace
// points api.elevenlabs.io at 127.0.0.1 and trusts a test CA, so the build
// runs exactly as shipped.

const KEY = 'k-token-e2e-7Q2Z'; // the stand-in issues tokens for "k-token-…"
const HINT = `\u2022\u2022\u2022\u2022${KEY.slice(-4)}`;
const ATTRIBUTES = ['service', 'app.quorin.elevenlabs', 'account', 'api-key'];

let dir;
let display;
let bus;
let app;
let bundle;
const children = [];
const serviceRequests = [];

const run = (tool, args, options = {}) => execFileSync(tool, args, { encoding: 'utf8', ...options });

// Lines a child prints, one callback each.
function onLines(child, callback) {
  createInterface({ input: child.stdout }).on('line', callback);
}

function makeCertificates() {
  const newKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  const at = (name) => path.join(dir, name);
  run('openssl', ['req', '-x509', ...newKey, '-keyout', at('ca.key'), '-out', at('ca.pem'), '-days', '2',
    '-subj', '/CN=Quorin e2e CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign'], { stdio: 'ignore' });
  run('openssl', ['req', ...newKey, '-keyout', at('server.key'), '-out', at('server.csr'),
    '-subj', '/CN=api.elevenlabs.io'], { stdio: 'ignore' });
  writeFileSync(at('server.ext'), 'subjectAltName=DNS:api.elevenlabs.io\nextendedKeyUsage=serverAuth\n');
  run('openssl', ['x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'),
    '-CAcreateserial', '-days', '2', '-extfile', at('server.ext'), '-out', at('server.pem')], { stdio: 'ignore' });
}

async function startTokenService() {
  const script = new URL('../https/token-server.mjs', import.meta.url).pathname;
  const service = spawn(process.execPath, [script, dir, '443'], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(service);
  let listening = false;
  onLines(service, (line) => {
    if (line.startsWith('port ')) listening = true;
    else serviceRequests.push(JSON.parse(line));
  });
  await waitFor(() => listening, 10000, 'the token service');
}

async function startKeyring() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1',
    `--address=unix:path=${path.join(dir, 'bus')}`], { stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(daemon);
  let address;
  onLines(daemon, (line) => { address ??= line.trim(); });
  await waitFor(() => address, 10000, 'the session bus');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: dir, XDG_RUNTIME_DIR: dir };
  delete env.DISPLAY;
  const keyring = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('pw');
  await waitFor(() => {
    try {
      return run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env }).includes('true');
    } catch {
      return false;
    }
  }, 10000, 'the keyring');
  return address;
}

// The bundle with the puppet page, whose executable starts the real one in a
// mount namespace of its own where the service's name and CA are the test's.
function bundleWithTestService() {
  const copy = copyBundle({ folder: new URL('./puppet', import.meta.url).pathname });
  const executable = path.join(copy, 'Contents/MacOS/Quorin');
  renameSync(executable, `${executable}.real`);
  const hosts = path.join(dir, 'hosts');
  writeFileSync(hosts, '127.0.0.1 localhost\n127.0.0.1 api.elevenlabs.io\n');
  writeFileSync(executable, `#!/bin/sh
exec unshare -m --propagation private sh -c 'mount --bind "$1" /etc/hosts &&
  mount --bind "$2" /etc/ssl/certs/ca-certificates.crt && exec "$0.real"' "$0" '${hosts}' '${path.join(dir, 'ca.pem')}'
`, { mode: 0o755 });
  return copy;
}

function storedKey() {
  try {
    return run('secret-tool', ['lookup', ...ATTRIBUTES], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } });
  } catch {
    return null;
  }
}

const ANSWERS = new Set(['settings', 'elevenKey', 'elevenToken']);
const answers = async () => (await events('command')).map((e) => e.detail).filter((c) => ANSWERS.has(c.action));

// Posts each message and returns the next `count` answers, in order.
async function ask(messages, count) {
  const before = (await answers()).length;
  for (const message of messages) await order('post', message);
  await waitFor(async () => (await answers()).length >= before + count, 15000, `${count} answers`);
  const got = (await answers()).slice(before);
  assert.equal(got.length, count, JSON.stringify(got));
  return got;
}

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'quorin-settings-'));
  display = await startX();
  makeCertificates();
  await startTokenService();
  bus = await startKeyring();
  bundle = bundleWithTestService();
  app = launchApp(bundle, display, { DBUS_SESSION_BUS_ADDRESS: bus, XDG_CONFIG_HOME: path.join(dir, 'config') });
  await waitForOutput(app, '[ZarvoRazod] server verified', 20000);
  await waitFor(async () => (await events('loaded')).length > 0, 15000, 'the page to load');
});

after(() => {
  if (app?.exitCode === null) app.kill('SIGTERM');
  for (const child of children.reverse()) child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

test('the settings are read and changed, and launch at login writes an autostart entry', async () => {
  const [fresh] = await ask([{ type: 'settingsGet' }], 1);
  assert.equal(fresh.action, 'settings');
  assert.deepEqual(
    [fresh.data.voiceProvider, fresh.data.elevenKey, fresh.data.sounds, fresh.data.display,
      fresh.data.usageRazod, fresh.data.launchAtLogin, fresh.data.edition, fresh.data.screens],
    ['grok', '', true, 'mouse', 'off', false, 'release', 1],
  );
  assert.equal(typeof fresh.data.update.phase, 'string');

  const entry = path.join(dir, 'config/autostart/app.quorin.razod.desktop');
  // Three messages, two answers: an unknown name answers nothing.
  const [sounds, on] = await ask([
    { type: 'settingsSet', key: 'sounds', value: 'yes' },
    { type: 'settingsSet', key: 'volume', value: 3 },
    { type: 'settingsSet', key: 'launchAtLogin', value: true },
  ], 2);
  assert.equal(sounds.data.sounds, false);
  assert.equal(on.data.launchAtLogin, true);
  assert.ok(readFileSync(entry, 'utf8').includes(`Exec="${bundle}/Contents/MacOS/Quorin"\n`));

  const [off] = await ask([{ type: 'settingsSet', key: 'launchAtLogin', value: false }], 1);
  assert.equal(off.data.launchAtLogin, false);
  assert.equal(existsSync(entry), false);
});

test('a key the service accepts is kept in the keyring and shown only as its hint', async () => {
  const [verifying, valid, settings] = await ask([{ type: 'elevenKeySave', key: `  ${KEY}\n` }], 3);
  assert.deepEqual(verifying, { action: 'elevenKey', state: 'verifying' });
  assert.deepEqual(valid, { action: 'elevenKey', state: 'valid' });
  assert.equal(settings.data.elevenKey, HINT);
  assert.equal(settings.data.voiceProvider, 'elevenlabs');
  assert.equal(storedKey(), KEY);

  const request = serviceRequests.at(-1);
  assert.equal(request.method, 'POST');
  assert.equal(request.url, '/v1/single-use-token/realtime_scribe?max_session_duration_seconds=180');
  assert.equal(request.headers['xi-api-key'], KEY);
  assert.equal(request.headers.accept, 'application/json');
});

test('tokens come from the stored key; keys the service refuses change nothing', async () => {
  const [token] = await ask([{ type: 'elevenToken', reqId: 'r-1' }], 1);
  assert.deepEqual(token, { action: 'elevenToken', reqId: 'r-1', ok: true, token: 'tok-2' });

  // A malformed key is refused at once, without asking the service.
  const before = serviceRequests.length;
  assert.deepEqual(await ask([{ type: 'elevenKeySave', key: 'with space' }], 1),
    [{ action: 'elevenKey', state: 'invalid' }]);
  assert.equal(serviceRequests.length, before);

  const refused = await ask([{ type: 'elevenKeySave', key: 'k-401-e2e' }], 3);
  assert.deepEqual(refused.map((c) => c.state ?? c.action), ['verifying', 'invalid', 'settings']);
  assert.equal(refused[2].data.elevenKey, HINT);

  const [, error, settings] = await ask([{ type: 'elevenKeySave', key: 'k-429-e2e' }], 3);
  assert.deepEqual(error, { action: 'elevenKey', state: 'error', code: 429 });
  assert.equal(settings.data.voiceProvider, 'elevenlabs');
  assert.equal(storedKey(), KEY);
});

test('removing the key forgets it', async () => {
  const [removed, settings] = await ask([{ type: 'elevenKeyRemove' }], 2);
  assert.deepEqual(removed, { action: 'elevenKey', state: 'removed' });
  assert.equal(settings.data.elevenKey, '');
  assert.equal(settings.data.voiceProvider, 'grok');
  assert.equal(storedKey(), null);
  const [token] = await ask([{ type: 'elevenToken', reqId: 7 }], 1);
  assert.deepEqual(token, { action: 'elevenToken', reqId: '', ok: false, error: 'nokey' });
});

test('the key never reaches the page or the log', async () => {
  const everything = JSON.stringify(await events());
  assert.equal(everything.includes(KEY), false);
  assert.equal(app.output.includes(KEY), false);
});
