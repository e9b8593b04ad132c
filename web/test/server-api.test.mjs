// The server's API: roster (file, default and broken files), chat with the
// offline bots and with a local OpenAI-compatible model, usage kept per day,
// attachments, static files, and bad requests that must get a 4xx, never a
// crash. Runs in a private network namespace like server.test.mjs:
//   unshare -n sh -c 'ip link set lo up && node --test web/test/server-api.test.mjs'

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { ORIGIN_HOST, WEB_DIR, newToken, postJson, request, startServer, stopServer, tempHome, waitForOutput } from './support/server.mjs';
import { startFakeModel } from './support/fake-openai.mjs';
import { loadRoster } from '../roster.mjs';
import { parseLocalEndpoint } from '../local-model.mjs';
import { createUsage } from '../usage.mjs';

const token = newToken();
const auth = `Bearer ${token}`;
const home = tempHome();
const configDir = path.join(home, '.config', 'quorin');
const rosterPath = path.join(configDir, 'roster.json');
const attachments = path.join(home, '.local', 'share', 'Zarvo Diduz', 'attachments');
let server;
let model;

const writeRoster = (value) => {
  mkdirSync(configDir, { recursive: true });
  writeFileSync(rosterPath, typeof value === 'string' ? value : JSON.stringify(value));
};
const getJson = async (reqPath) => {
  const res = await request({ path: reqPath, auth });
  assert.equal(res.status, 200, `${reqPath}: ${res.body}`);
  return JSON.parse(res.body);
};
const chat = (botId, content, extra = {}) =>
  postJson('/api/chat', { botId, messages: [{ role: 'user', content }], ...extra }, auth);

before(async () => {
  mkdirSync(attachments, { recursive: true });
  writeFileSync(path.join(attachments, '1-0-notes.txt'), 'Buy milk.\n');
  writeFileSync(path.join(attachments, '1-1-dot.png'), Buffer.from('89504e470d0a1a0a', 'hex'));
  writeFileSync(path.join(home, 'secret.txt'), 'not for the server');
  symlinkSync(path.join(home, 'secret.txt'), path.join(attachments, '1-2-link.txt'));
  model = await startFakeModel();
  server = await startServer(token, { HOME: home });
});
after(async () => {
  await stopServer(server);
  await model.close();
});

describe('roster', () => {
  it('serves the built-in offline roster when there is no file, and says so in the log', async () => {
    const answer = await getJson('/api/roster');
    assert.equal(answer.source, 'default');
    assert.deepEqual(answer.bots.map((b) => b.id), ['chief', 'tally', 'dice']);
    assert.deepEqual(Object.keys(answer.bots[0]).sort(), ['color', 'id', 'kind', 'name', 'subtitle']);
    assert.equal(answer.notice, undefined);
    await waitForOutput(server, /\[ZarvoRazod server\] no roster file at .*\/\.config\/quorin\/roster\.json: using the built-in roster\n/);
  });

  it('falls back to the built-in roster on a broken file, with a clear log line and a notice', async () => {
    const cases = [
      ['{ "bots": [', /is not valid JSON/],
      ['{"robots": []}', /has no "bots" list/],
      ['{"bots": [{"id": "x"}]}', /has no usable bots/],
    ];
    for (const [text, reason] of cases) {
      writeRoster(text);
      const answer = await getJson('/api/roster');
      assert.equal(answer.source, 'default', text);
      assert.match(answer.notice, reason);
      await waitForOutput(server, new RegExp(`${reason.source}.*: using the built-in roster`));
    }
  });

  it('uses the bots of a good file, skipping the bad ones, and never shows backend addresses or keys', async () => {
    writeRoster({ bots: [
      { id: 'llama', name: 'Llama', system: 'Be brief.', backend: { url: `${model.url}/`, model: 'llama3', apiKey: 'sk-local' } },
      { id: 'far', name: 'Far', backend: { url: 'http://example.com/v1', model: 'x' } },
      { id: 'tally2', name: 'Counter', offline: 'tally' },
    ] });
    const answer = await getJson('/api/roster');
    assert.equal(answer.source, 'file');
    assert.deepEqual(answer.bots, [
      { id: 'llama', name: 'Llama', subtitle: 'llama3 on this machine', color: '#7ee0b5', kind: 'local' },
      { id: 'tally2', name: 'Counter', subtitle: '', color: '#ffb86b', kind: 'offline' },
    ]);
    assert.match(answer.notice, /bot 2 skipped: "backend.url" must be an http\(s\) address on this machine/);
    assert.ok(!JSON.stringify(answer).includes(String(model.port)));
    assert.ok(!server.output.includes('sk-local'));
  });

  it('checks every bot of a file', () => {
    const dir = tempHome();
    const file = path.join(dir, 'roster.json');
    const cases = [
      [{ id: 'a b', name: 'A' }, /"id" must be/],
      [{ id: 'a', name: '' }, /"name" must be/],
      [{ id: 'a', name: 'x'.repeat(41) }, /"name" must be/],
      [{ id: 'a', name: 'A', color: 'red' }, /"color"/],
      [{ id: 'a', name: 'A', offline: 'magic' }, /"offline" must be one of echo, tally, dice/],
      [{ id: 'a', name: 'A', subtitle: 7 }, /"subtitle"/],
      [{ id: 'a', name: 'A', backend: { url: 'file:///etc/passwd', model: 'm' } }, /"backend.url"/],
      [{ id: 'a', name: 'A', backend: { url: 'http://127.0.0.1:1/v1' } }, /"backend.model"/],
      ['just text', /not an object/],
    ];
    for (const [bot, problem] of cases) {
      writeFileSync(file, JSON.stringify({ bots: [{ id: 'ok', name: 'Ok' }, bot] }));
      const roster = loadRoster(file);
      assert.deepEqual(roster.bots.map((b) => b.id), ['ok'], JSON.stringify(bot));
      assert.match(roster.problems.join('\n'), problem);
    }
    writeFileSync(file, JSON.stringify({ bots: [{ id: 'twin', name: 'A' }, { id: 'twin', name: 'B' }] }));
    assert.match(loadRoster(file).problems[0], /used twice/);
  });

  it('accepts only loopback model servers', () => {
    const cases = [
      ['http://127.0.0.1:8080/v1', 'http://127.0.0.1:8080/v1'],
      ['http://localhost:11434/v1/', 'http://localhost:11434/v1'],
      ['https://[::1]:8443/v1/chat/completions', 'https://[::1]:8443/v1'],
      ['http://127.1.2.3/v1', 'http://127.1.2.3/v1'],
      ['http://192.168.1.2:8080/v1', null],
      ['http://localhost.example.com/v1', null],
      ['http://user:pw@127.0.0.1/v1', null],
      ['http://127.0.0.1/v1?x=1', null],
      ['ftp://127.0.0.1/v1', null],
      ['127.0.0.1:8080', null],
      [undefined, null],
    ];
    for (const [url, expected] of cases) assert.equal(parseLocalEndpoint(url), expected, String(url));
  });
});

describe('chat', () => {
  before(() => rmSync(rosterPath, { force: true }));

  it('answers with the offline bots and counts usage in an owner-only file', async () => {
    const echo = await chat('chief', 'Hello, Chief');
    assert.equal(echo.status, 200);
    assert.match(echo.headers['content-type'], /^application\/x-ndjson/);
    assert.deepEqual(echo.lines[0], { type: 'delta', text: 'Hello, Chief' });
    assert.equal(echo.lines[1].type, 'done');
    assert.deepEqual(echo.lines[1].usage, { tokensIn: 3, tokensOut: 3 });

    const tally = await chat('tally', 'one two three');
    assert.equal(tally.lines[0].text, '3 words, 13 characters, about 1 second to read.');
    const dice = await chat('dice', 'roll 3d6+2');
    assert.match(dice.lines[0].text, /^3d6\+2: \d \+ \d \+ \d \+ 2 = \d+$/);
    const withFiles = await chat('chief', '', { attachments: [{ name: 'notes.txt', path: path.join(attachments, '1-0-notes.txt') }] });
    assert.equal(withFiles.lines[0].text, 'Got notes.txt.');

    const usage = await getJson('/api/usage');
    assert.equal(usage.days.length, 14);
    assert.deepEqual(usage.today, withFiles.lines[1].today);
    assert.equal(usage.today.messages, 4);
    assert.deepEqual(usage.bots, { chief: 2, tally: 1, dice: 1 });
    assert.equal(statSync(path.join(configDir, 'usage.json')).mode & 0o777, 0o600);
  });

  it('turns bad requests into a 4xx with a short JSON error and keeps serving', async () => {
    const inside = (name) => path.join(attachments, name);
    const cases = [
      // [name, body, extra headers, status, error]
      ['not JSON', '{"botId":', {}, 400, 'malformed JSON'],
      ['wrong type', 'botId=chief', { 'Content-Type': 'application/x-www-form-urlencoded' }, 415, 'expected application/json'],
      ['too large', JSON.stringify({ botId: 'chief', messages: [{ role: 'user', content: 'x'.repeat(600_000) }] }), {}, 413, 'request too large'],
      ['an array', [], {}, 400, 'expected an object'],
      ['no bot', { messages: [{ role: 'user', content: 'hi' }] }, {}, 400, '"botId" must be text'],
      ['no messages', { botId: 'chief', messages: [] }, {}, 400, '"messages" must hold 1-200 messages'],
      ['bad role', { botId: 'chief', messages: [{ role: 'system', content: 'x' }] }, {}, 400, 'each message needs a role ("user" or "assistant") and text content'],
      ['ends with the bot', { botId: 'chief', messages: [{ role: 'user', content: 'a' }, { role: 'assistant', content: 'b' }] }, {}, 400, 'the last message must be the user\'s'],
      ['empty', { botId: 'chief', messages: [{ role: 'user', content: '  ' }] }, {}, 400, 'nothing to send'],
      ['unknown bot', { botId: 'nobody', messages: [{ role: 'user', content: 'hi' }] }, {}, 404, 'unknown bot'],
      ['file outside', { botId: 'chief', messages: [{ role: 'user', content: 'x' }], attachments: [{ name: 'p', path: '/etc/passwd' }] }, {}, 400, 'unusable attachment'],
      ['climbing out', { botId: 'chief', messages: [{ role: 'user', content: 'x' }], attachments: [{ name: 'p', path: `${attachments}/../../../../secret.txt` }] }, {}, 400, 'unusable attachment'],
      ['link out', { botId: 'chief', messages: [{ role: 'user', content: 'x' }], attachments: [{ name: 'l', path: inside('1-2-link.txt') }] }, {}, 400, 'unusable attachment'],
      ['the folder', { botId: 'chief', messages: [{ role: 'user', content: 'x' }], attachments: [{ name: 'd', path: attachments }] }, {}, 400, 'unusable attachment'],
      ['relative', { botId: 'chief', messages: [{ role: 'user', content: 'x' }], attachments: [{ name: 'n', path: '1-0-notes.txt' }] }, {}, 400, 'unusable attachment'],
    ];
    for (const [name, body, headers, status, error] of cases) {
      const res = await postJson('/api/chat', body, auth, headers);
      assert.equal(res.status, status, name);
      assert.deepEqual(JSON.parse(res.body), { error }, name);
    }
    const wrongMethod = await request({ path: '/api/chat', auth });
    assert.deepEqual([wrongMethod.status, wrongMethod.headers.allow], [405, 'POST']);
    assert.equal((await request({ path: '/api/bootstrap', auth })).status, 200);
  });

  it('requires the token and our Host on every API route', async () => {
    for (const reqPath of ['/api/roster', '/api/usage', '/api/chat']) {
      for (const method of ['GET', 'POST']) {
        const body = method === 'POST' ? '{}' : undefined;
        for (const bad of [undefined, 'Bearer nope', `Bearer ${token}x`]) {
          const res = await request({ path: reqPath, method, auth: bad, headers: { 'Content-Type': 'application/json' }, body });
          assert.equal(res.status, 401, `${method} ${reqPath}`);
        }
        const rebound = await request({ path: reqPath, method, auth, host: 'evil.example:4789' });
        assert.equal(rebound.status, 421, `${method} ${reqPath} with a foreign Host`);
      }
    }
  });
});

describe('local model', () => {
  before(() => writeRoster({ bots: [
    { id: 'llama', name: 'Llama', system: 'Be brief.', backend: { url: model.url, model: 'llama3', apiKey: 'sk-local' } },
    { id: 'gone', name: 'Gone', backend: { url: 'http://127.0.0.1:59999/v1', model: 'm' } },
  ] }));

  it('streams the reply and hands the model the conversation, small text files and pictures', async () => {
    model.mode = 'stream';
    model.requests.length = 0;
    const res = await postJson('/api/chat', {
      botId: 'llama',
      messages: [{ role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Hello' }, { role: 'user', content: 'Look' }],
      attachments: [
        { name: 'notes.txt', path: path.join(attachments, '1-0-notes.txt') },
        { name: 'dot.png', path: path.join(attachments, '1-1-dot.png') },
      ],
    }, auth);
    assert.deepEqual(res.lines.slice(0, 3), [
      { type: 'delta', text: 'Hel' }, { type: 'delta', text: 'lo' }, { type: 'delta', text: ' there' },
    ]);
    assert.deepEqual(res.lines[3].usage, { tokensIn: 11, tokensOut: 3 });

    const [sent] = model.requests;
    assert.equal(sent.url, '/v1/chat/completions');
    assert.equal(sent.headers.authorization, 'Bearer sk-local');
    assert.equal(sent.body.model, 'llama3');
    assert.equal(sent.body.stream, true);
    assert.deepEqual(sent.body.messages.slice(0, 3), [
      { role: 'system', content: 'Be brief.' }, { role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Hello' },
    ]);
    assert.deepEqual(sent.body.messages[3], { role: 'user', content: [
      { type: 'text', text: 'Look\n\n--- notes.txt ---\nBuy milk.\n' },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,iVBORw0KGgo=' } },
    ] });
  });

  it('takes a whole JSON answer too', async () => {
    model.mode = 'json';
    const res = await chat('llama', 'Hi');
    assert.deepEqual(res.lines.map((l) => l.type), ['delta', 'done']);
    assert.equal(res.lines[0].text, 'Whole answer');
  });

  it('reports a model server that fails, before or while answering', async () => {
    model.mode = 'fail';
    const failed = await chat('llama', 'Hi');
    assert.equal(failed.status, 502);
    assert.deepEqual(JSON.parse(failed.body), { error: `the model server at 127.0.0.1:${model.port} answered HTTP 500` });

    const unreachable = await chat('gone', 'Hi');
    assert.equal(unreachable.status, 502);
    assert.equal(JSON.parse(unreachable.body).error, 'the model server at 127.0.0.1:59999 didn\'t answer (ECONNREFUSED)');

    model.mode = 'broken';
    const broken = await chat('llama', 'Hi');
    assert.deepEqual(broken.lines, [
      { type: 'delta', text: 'Par' },
      { type: 'error', message: `the model server at 127.0.0.1:${model.port} reported an error: out of memory` },
    ]);
  });

  it('stops asking the model when the page goes away', async () => {
    model.mode = 'hang';
    model.aborted = 0;
    const body = JSON.stringify({ botId: 'llama', messages: [{ role: 'user', content: 'Hi' }] });
    await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: 4789, path: '/api/chat', method: 'POST', agent: false,
        headers: { Host: ORIGIN_HOST, Authorization: auth, 'Content-Type': 'application/json' } }, (res) => {
        res.once('data', () => { req.destroy(); resolve(); });
      });
      req.on('error', reject);
      req.end(body);
    });
    const deadline = Date.now() + 3000;
    while (model.aborted === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    assert.equal(model.aborted, 1);
  });
});

describe('static files', () => {
  it('serves the page and every file it names, and nothing else', async () => {
    const page = await request({ path: '/?native=1' });
    assert.doesNotMatch(page.headers['content-security-policy'], /unsafe-inline/);
    const names = [...page.body.matchAll(/\/assets\/([\w.-]+)/g)].map((m) => m[1]);
    const main = await request({ path: '/assets/main.js' });
    assert.equal(main.headers['content-type'], 'text/javascript; charset=utf-8');
    for (const name of [...names, ...[...main.body.matchAll(/from '\.\/([\w.-]+)'/g)].map((m) => m[1])]) {
      assert.equal((await request({ path: `/assets/${name}` })).status, 200, name);
    }
    for (const reqPath of ['/assets/', '/assets/index.html', '/assets/../server.mjs', '/assets/%2e%2e/server.mjs', '/assets/nope.js', '/server.mjs', '/public/app.css']) {
      assert.equal((await request({ path: reqPath })).status, 404, reqPath);
    }
    assert.equal((await request({ path: '/assets/app.css', method: 'POST' })).status, 405);
  });
});

describe('usage file', () => {
  it('survives a damaged file, keeps 90 days and creates its folder owner-only', () => {
    const dir = path.join(tempHome(), 'quorin');
    const file = path.join(dir, 'usage.json');
    mkdirSync(dir);
    writeFileSync(file, JSON.stringify({ days: { '2024-01-01': { messages: -5, bots: { a: 'x' } }, junk: 4 } }));
    let day = new Date(2024, 0, 1, 12);
    const usage = createUsage(file, () => day);
    assert.deepEqual(usage.today(), { date: '2024-01-01', messages: 0, replies: 0, tokensIn: 0, tokensOut: 0 });
    for (let i = 0; i < 100; i++) {
      day = new Date(2024, 0, 1 + i, 12);
      usage.record('a', i % 2 ? null : { tokensIn: 2, tokensOut: 3 });
    }
    const kept = Object.keys(JSON.parse(readFileSync(file, 'utf8')).days);
    assert.equal(kept.length, 90);
    assert.equal(kept[0], '2024-01-11');
    const summary = usage.summary(2);
    assert.deepEqual(summary.days.map((d) => [d.date, d.messages, d.replies, d.tokensIn]), [['2024-04-08', 1, 1, 2], ['2024-04-09', 1, 0, 0]]);
    assert.deepEqual(summary.bots, { a: 2 });

    const fresh = path.join(tempHome(), 'config', 'quorin');
    createUsage(path.join(fresh, 'usage.json')).record('a', null);
    assert.equal(statSync(fresh).mode & 0o777, 0o700);
    assert.equal(statSync(path.join(fresh, 'usage.json')).mode & 0o777, 0o600);
  });
});

// Keep the page small: every file it can load, uncompressed.
describe('page weight', () => {
  it('stays under 300 KB', () => {
    const dir = path.join(WEB_DIR, 'public');
    const bytes = readdirSync(dir).reduce((n, name) => n + statSync(path.join(dir, name)).size, 0);
    assert.ok(bytes < 300 * 1024, `${bytes} bytes`);
  });
});
