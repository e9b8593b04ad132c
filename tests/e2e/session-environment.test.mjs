import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  launchWithPuppet, orderPuppet as order, panelGeometry, puppetEvents as events, startX, waitFor,
} from './harness.mjs';

// Started from a Wayland session (no Wayland compositor is reachable, an X
// display is) with a proxy set for everything and no exceptions: the proxy
// the test runs refuses to forward anything, so any request to the local
// server that went through it would fail the start-up.
const PROXY_PORT = 4795;
let app;
let display;
const proxied = [];
let proxy;

before(async () => {
  display = await startX();
  proxy = http.createServer((req, res) => {
    proxied.push(`${req.method} ${req.url}`);
    res.writeHead(502).end();
  });
  proxy.on('connect', (req, socket) => {
    proxied.push(`CONNECT ${req.url}`);
    socket.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
  });
  await new Promise((resolve) => proxy.listen(PROXY_PORT, '127.0.0.1', resolve));
  const via = `http://127.0.0.1:${PROXY_PORT}`;
  app = await launchWithPuppet(display, {
    http_proxy: via, https_proxy: via, all_proxy: via, HTTP_PROXY: via, HTTPS_PROXY: via, ALL_PROXY: via,
    no_proxy: '', NO_PROXY: '',
    WAYLAND_DISPLAY: 'wayland-quorin-test', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '',
  });
});
after(() => {
  if (app && app.exitCode === null) app.kill('SIGTERM');
  proxy?.close();
});

test('the page loads from the local server directly, past the proxy', async () => {
  const [loaded] = await events('loaded');
  assert.equal(loaded.detail.href, 'http://127.0.0.1:4789/?native=1');
  assert.deepEqual(proxied.filter((r) => /127\.0\.0\.1|localhost/.test(r)), []);
});

test('in a Wayland session it runs on X11 and says what that limits, once', () => {
  assert.deepEqual(panelGeometry(display), [500, 500, 506, 0]);
  const notices = app.output.split('\n').filter((l) => l.includes('runs through XWayland'));
  assert.equal(notices.length, 1, app.output);
  assert.match(notices[0], /^\[ZarvoRazod\] /);
});

test('an update check goes through the user\'s proxy', async () => {
  await order('post', { type: 'updateCheck' });
  await waitFor(() => proxied.some((r) => r.includes('updates.quorin.app')), 10000, 'the check at the proxy');
});
