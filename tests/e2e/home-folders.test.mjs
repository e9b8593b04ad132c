import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  commandCount, copyBundle, dragRegion, launchApp, launchWithPuppet, nextCommand, orderPuppet as order,
  serverChildOf, startX, waitFor, waitForOutput, x,
} from './harness.mjs';

// A user whose HOME is not the user database's home: a pasted file and a
// screenshot are staged under the XDG data folder of the given home, the
// application's own server accepts them as attachments, and nothing lands
// in the user database's home or under Library.
let display;
const work = mkdtempSync(path.join(os.tmpdir(), 'quorin-given-home-'));
const databaseHome = os.userInfo().homedir;
const databaseData = path.join(databaseHome, '.local/share/Zarvo Diduz');
const listing = (dir) => (existsSync(dir) ? readdirSync(dir, { recursive: true }).sort() : []);
const before_ = { data: listing(databaseData), library: existsSync(path.join(databaseHome, 'Library')) };

before(async () => { display = await startX(); });
after(() => rmSync(work, { recursive: true, force: true }));

// Stages a copied file with the paste key and a dragged-out screenshot; the
// paths the page was given.
async function stageAPasteAndAScreenshot(home) {
  const file = path.join(home, 'notes for the bot.txt');
  writeFileSync(file, 'Buy milk.\n');
  const list = path.join(home, 'uri-list');
  writeFileSync(list, `file://${encodeURI(file)}\r\n`);
  // xclip stays behind to serve the clipboard, so it gets no pipes to hold.
  execFileSync('xclip', ['-selection', 'clipboard', '-t', 'text/uri-list', '-i', list],
    { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await order('post', { type: 'hitRect', isOpen: true });
  let seen = await commandCount();
  const pasted = await waitFor(async () => {
    x(display, 'xdotool', 'key', 'ctrl+v');
    return nextCommand(['attachPasted'], seen, 2000).catch(() => null);
  }, 20000, 'the pasted file');
  assert.equal(pasted.files.length, 1, JSON.stringify(pasted));
  assert.equal(pasted.files[0].name, 'notes for the bot.txt');
  seen = await commandCount();
  await order('post', { type: 'captureRegion' });
  const shot = await dragRegion(display, seen);
  assert.equal(shot.action, 'screenshotTaken');
  return [{ name: 'notes for the bot.txt', path: pasted.files[0].path }, { name: 'Screenshot.png', path: shot.path }];
}

// The application's server, started by the real bundle with the same
// environment, answers a chat message carrying the staged files.
async function serverAttaches(env, attachments) {
  const app = launchApp(copyBundle(), display, env);
  try {
    await waitForOutput(app, '[ZarvoRazod] server verified', 20000);
    const environ = Object.fromEntries(readFileSync(`/proc/${serverChildOf(app)}/environ`, 'utf8')
      .split('\0').filter(Boolean).map((v) => [v.slice(0, v.indexOf('=')), v.slice(v.indexOf('=') + 1)]));
    const res = await fetch('http://127.0.0.1:4789/api/chat', {
      method: 'POST',
      headers: { Authorization: `Bearer ${environ.ZARVO_RAZOD_AUTH_TOKEN}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ botId: 'chief', messages: [{ role: 'user', content: 'look' }], attachments }),
    });
    const body = await res.text();
    assert.equal(res.status, 200, body);
    assert.match(body, /with notes for the bot\.txt and Screenshot\.png/);
  } finally {
    app.kill('SIGTERM');
    await waitFor(() => app.exitCode !== null || app.signalCode !== null, 10000, 'the application to end');
  }
}

for (const [name, dataHome] of [['XDG_DATA_HOME unset', null], ['XDG_DATA_HOME set', 'data']]) {
  test(`${name}: staged under the given home's data folder and attached through the server`, async () => {
    const home = path.join(work, name.replaceAll(' ', '-'));
    mkdirSync(home);
    const env = {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: dataHome ? path.join(home, dataHome) : undefined,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${home}/no-bus`,
    };
    const folder = path.join(dataHome ? path.join(home, dataHome) : path.join(home, '.local/share'), 'Zarvo Diduz/attachments');
    const app = await launchWithPuppet(display, env);
    let attachments;
    try {
      attachments = await stageAPasteAndAScreenshot(home);
    } finally {
      app.kill('SIGTERM');
      await waitFor(() => app.exitCode !== null || app.signalCode !== null, 10000, 'the application to end');
    }
    for (const { path: staged } of attachments) assert.equal(path.dirname(staged), folder);
    assert.equal(readFileSync(attachments[0].path, 'utf8'), 'Buy milk.\n');

    await serverAttaches(env, attachments);
    assert.equal(existsSync(path.join(home, 'Library')), false);
    assert.deepEqual({ data: listing(databaseData), library: existsSync(path.join(databaseHome, 'Library')) }, before_);
  });
}
