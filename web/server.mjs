// Local HTTP server for the ZarvoRazod desktop app (Quorin).
//
// The native app starts it with this folder as working directory and passes a
// per-launch bearer token in ZARVO_RAZOD_AUTH_TOKEN, and the socket it listens
// on, already bound to 127.0.0.1:4789, as the descriptor named by
// ZARVO_RAZOD_LISTEN_FD; started without one the server binds that address
// itself. It rejects foreign Host headers (DNS rebinding) and requires the
// token on every /api/ route. The token is never printed or written anywhere.
//
// Routes: "/" the page, "/assets/<file>" its files, and under /api/:
// bootstrap (the app's ownership check), roster, usage and chat.

import http from 'node:http';
import { createHash, timingSafeEqual } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HttpError, LOG_PREFIX, isReadMethod, requireMethod, send, sendJson, sendText } from './http-util.mjs';
import { configDir } from './config-dir.mjs';
import { createRosterSource, publicBot, rosterFile } from './roster.mjs';
import { createUsage, usageFile } from './usage.mjs';
import { attachmentsDir } from './attachments.mjs';
import { createChatRoute } from './chat.mjs';
import { PAGE_CSP, loadPublicFiles } from './static-files.mjs';
import { FIRST_REQUEST_MS, limitConnections } from './connection-limits.mjs';

const HOST = '127.0.0.1';
const PORT = 4789;
const EXPECTED_HOST_HEADER = `${HOST}:${PORT}`;
const HERE = path.dirname(fileURLToPath(import.meta.url));

// Read the token once, then drop it from the environment so nothing we might
// spawn or dump later can see it.
const token = process.env.ZARVO_RAZOD_AUTH_TOKEN ?? '';
delete process.env.ZARVO_RAZOD_AUTH_TOKEN;

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest();

// Digest of the only Authorization value we accept. Comparing fixed-size
// digests keeps the comparison constant-time regardless of input length.
// Without a token nothing is ever authorized.
const expectedAuthDigest = token === '' ? null : sha256(`Bearer ${token}`);

function isAuthorized(req) {
  const header = req.headers.authorization;
  if (expectedAuthDigest === null || typeof header !== 'string') return false;
  return timingSafeEqual(sha256(header), expectedAuthDigest);
}

const log = (line) => console.error(`${LOG_PREFIX} ${line}`);

const files = loadPublicFiles(path.join(HERE, 'public'));
const dataDir = configDir();
const roster = createRosterSource(rosterFile(dataDir), log);
const usage = createUsage(usageFile(dataDir));
const handleChat = createChatRoute({ roster, usage, attachmentsDir: attachmentsDir() });

function rosterAnswer() {
  const { bots, source, problems } = roster();
  const answer = { source, bots: bots.map(publicBot) };
  // A missing file is the normal case; anything else is worth telling the user.
  if (problems.length && !problems[0].startsWith('no roster file')) answer.notice = problems.join('\n');
  return answer;
}

const API_ROUTES = {
  '/api/bootstrap': (req, res) => { requireMethod(req, ['GET', 'HEAD']); sendJson(res, 200, { ok: true }); },
  '/api/roster': (req, res) => { requireMethod(req, ['GET', 'HEAD']); sendJson(res, 200, rosterAnswer()); },
  '/api/usage': (req, res) => { requireMethod(req, ['GET', 'HEAD']); sendJson(res, 200, usage.summary(14)); },
  '/api/chat': handleChat,
};

async function handleApi(req, res, urlPath) {
  if (!isAuthorized(req)) throw new HttpError(401, 'unauthorized', { 'WWW-Authenticate': 'Bearer' });
  const route = Object.hasOwn(API_ROUTES, urlPath) ? API_ROUTES[urlPath] : null;
  if (!route) throw new HttpError(404, 'not found');
  await route(req, res);
}

function serveFile(req, res, name, headers = {}) {
  const file = files.get(name);
  if (!file) return sendText(res, 404, 'Not Found');
  if (!isReadMethod(req.method)) return sendText(res, 405, 'Method Not Allowed');
  send(res, 200, file.type, file.body, headers);
}

async function handleRequest(req, res) {
  // Anything not addressed to exactly our origin may come from a rebound DNS name.
  if (req.headers.host !== EXPECTED_HOST_HEADER) {
    sendText(res, 421, 'Misdirected Request');
    return;
  }

  // Only the path matters; the query (e.g. ?native=1) is ignored. Splitting by
  // hand avoids URL parsing quirks such as "//host" or absolute-form targets.
  const urlPath = req.url.split('?', 1)[0];

  if (urlPath === '/api' || urlPath.startsWith('/api/')) {
    try {
      await handleApi(req, res, urlPath);
    } catch (err) {
      if (!(err instanceof HttpError)) throw err;
      if (!res.headersSent) sendJson(res, err.status, { error: err.message }, err.headers);
      else res.end();
    }
  } else if (urlPath === '/') {
    serveFile(req, res, 'index.html', { 'Content-Security-Policy': PAGE_CSP, 'X-Frame-Options': 'DENY' });
  } else if (urlPath.startsWith('/assets/') && urlPath !== '/assets/index.html') {
    serveFile(req, res, urlPath.slice('/assets/'.length));
  } else {
    sendText(res, 404, 'Not Found');
  }
}

const server = http.createServer({
  // A request head must arrive within the first-request time, the whole
  // request within a minute; slow or stuck clients are checked for often.
  headersTimeout: FIRST_REQUEST_MS,
  requestTimeout: 60_000,
  connectionsCheckingInterval: 2_000,
}, (req, res) => {
  handleRequest(req, res).catch(() => {
    // Never echo error details: they are of no use to the client.
    if (!res.headersSent) sendText(res, 500, 'Internal Server Error');
    else res.destroy();
  });
});
limitConnections(server);

server.on('error', (err) => {
  // Only the error code is printed, never anything request-derived.
  if (server.listening) {
    // A failed accept (out of descriptors) drops that connection only.
    console.error(`${LOG_PREFIX} cannot accept a connection: ${err.code ?? 'unknown error'}`);
    return;
  }
  console.error(`${LOG_PREFIX} cannot listen on ${HOST}:${PORT}: ${err.code ?? 'unknown error'}`);
  process.exit(1);
});

// The app binds the port itself and hands the listening socket over, so no
// other program can take the port while the app runs; on its own the server
// binds it.
const listenFd = process.env.ZARVO_RAZOD_LISTEN_FD;
delete process.env.ZARVO_RAZOD_LISTEN_FD;
const listenOn = listenFd === undefined ? { port: PORT, host: HOST } : { fd: Number(listenFd) };
if (listenFd !== undefined && !/^\d+$/.test(listenFd)) {
  console.error(`${LOG_PREFIX} ZARVO_RAZOD_LISTEN_FD is not a descriptor number`);
  process.exit(1);
}

// Once listening, report a missing or broken roster file.
server.listen(listenOn, () => roster());

// Close the listener and open connections, then exit; don't wait on slow clients.
function shutdown() {
  server.close(() => process.exit(0));
  server.closeAllConnections();
  setTimeout(() => process.exit(0), 500).unref();
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

// When the app asks for it, follow the parent: once it is gone we are
// reparented (ppid changes) or the original pid no longer exists. The app,
// which hands over its listening socket, also has the kernel kill us when it
// dies (a parent-death signal), so with that socket a rare look is enough.
if (process.env.ZARVO_RAZOD_EXIT_WITH_PARENT === '1') {
  const originalPpid = process.ppid;
  setInterval(() => {
    if (process.ppid !== originalPpid) process.exit(0);
    try {
      process.kill(originalPpid, 0);
    } catch (err) {
      if (err.code === 'ESRCH') process.exit(0);
    }
  }, listenFd === undefined ? 250 : 5000);
}
