// A stand-in for the local server whose page obeys the test. It serves the
// bootstrap check like the real server, and a page that records every
// command and entry point the native side calls and runs whatever the test
// asks. The test talks to it on a second port, 4790.
import http from 'node:http';
import { readFileSync } from 'node:fs';

const token = process.env.ZARVO_RAZOD_AUTH_TOKEN ?? '';
const page = readFileSync(new URL('./page.html', import.meta.url), 'utf8');
const events = []; // what the page reported, in order
const orders = []; // what the page should do next
const foreignHits = []; // requests that should never have been made

function body(req) {
  return new Promise((resolve) => {
    let data = '';
    req.on('data', (d) => { data += d; });
    req.on('end', () => resolve(data));
  });
}

function json(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
  res.end(JSON.stringify(value));
}

// The app's origin: 127.0.0.1:4789.
http.createServer(async (req, res) => {
  const path = req.url.split('?')[0];
  if (req.headers.host !== '127.0.0.1:4789') {
    foreignHits.push(`${req.headers.host}${req.url}`);
    res.writeHead(421).end();
  } else if (path === '/api/bootstrap') {
    res.writeHead(req.headers.authorization === `Bearer ${token}` ? 200 : 401).end();
  } else if (path === '/') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
  } else if (path === '/report' && req.method === 'POST') {
    events.push({ ...JSON.parse(await body(req)), at: Date.now() });
    json(res, 200, {});
  } else if (path === '/orders') {
    json(res, 200, orders.splice(0));
  } else if (path === '/frame') {
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>own frame</p>');
  } else {
    res.writeHead(404).end();
  }
}).listen(process.env.ZARVO_RAZOD_LISTEN_FD === undefined
  ? { port: 4789, host: '127.0.0.1' }
  : { fd: Number(process.env.ZARVO_RAZOD_LISTEN_FD) });

// The test's side, and the "foreign site" the page must never reach.
http.createServer(async (req, res) => {
  const path = req.url.split('?')[0];
  if (path === '/events') {
    json(res, 200, { events, foreignHits, token });
  } else if (path === '/order' && req.method === 'POST') {
    orders.push(JSON.parse(await body(req)));
    json(res, 200, {});
  } else {
    foreignHits.push(`${req.headers.host}${req.url}`);
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>foreign</p>');
  }
}).listen(4790, '127.0.0.1');

// Follow the application out, as the real server does.
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) process.exit(0); }, 200);
