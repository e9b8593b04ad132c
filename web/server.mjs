// Local HTTP server for the ZarvoRazod desktop app.
//
// The native app starts it with this folder as working directory and passes a
// per-launch bearer token in ZARVO_RAZOD_AUTH_TOKEN. The server only listens on
// 127.0.0.1:4789, rejects foreign Host headers (DNS rebinding) and requires the
// token on every /api/ route. The token is never printed or written anywhere.

import http from 'node:http';
import { createHash, timingSafeEqual } from 'node:crypto';

const HOST = '127.0.0.1';
const PORT = 4789;
const EXPECTED_HOST_HEADER = `${HOST}:${PORT}`;
const LOG_PREFIX = '[ZarvoRazod server]';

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

// Placeholder page until the product page exists. Its only inline resource is
// the style block, which the CSP allows by hash rather than 'unsafe-inline'.
const PAGE_STYLE = 'body{margin:0;font-family:sans-serif}#notch-pouch{padding:1rem}';
const PAGE_HTML = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorin</title>
<style>${PAGE_STYLE}</style>
</head>
<body>
<div id="notch-pouch">Quorin</div>
</body>
</html>
`;
const PAGE_CSP = [
  "default-src 'self'",
  "script-src 'self'",
  `style-src 'self' 'sha256-${sha256(PAGE_STYLE).toString('base64')}'`,
  "img-src 'self'",
  "connect-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'self'",
  "frame-ancestors 'none'",
].join('; ');

// Headers sent with every response.
const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
};

function send(res, status, contentType, body, extraHeaders = {}) {
  res.writeHead(status, {
    ...COMMON_HEADERS,
    'Content-Type': contentType,
    'Content-Length': Buffer.byteLength(body),
    ...extraHeaders,
  });
  res.end(body); // Node drops the body itself for HEAD requests.
}

const sendJson = (res, status, value, extraHeaders) =>
  send(res, status, 'application/json; charset=utf-8', JSON.stringify(value), extraHeaders);

const sendText = (res, status, text) =>
  send(res, status, 'text/plain; charset=utf-8', `${text}\n`);

const isReadMethod = (method) => method === 'GET' || method === 'HEAD';

function handleApi(req, res, path) {
  if (!isAuthorized(req)) {
    sendJson(res, 401, { error: 'unauthorized' }, { 'WWW-Authenticate': 'Bearer' });
    return;
  }
  if (path === '/api/bootstrap') {
    if (!isReadMethod(req.method)) {
      sendJson(res, 405, { error: 'method not allowed' }, { Allow: 'GET, HEAD' });
      return;
    }
    sendJson(res, 200, { ok: true });
    return;
  }
  sendJson(res, 404, { error: 'not found' });
}

function handleRequest(req, res) {
  // Anything not addressed to exactly our origin may come from a rebound DNS name.
  if (req.headers.host !== EXPECTED_HOST_HEADER) {
    sendText(res, 421, 'Misdirected Request');
    return;
  }

  // Only the path matters; the query (e.g. ?native=1) is ignored. Splitting by
  // hand avoids URL parsing quirks such as "//host" or absolute-form targets.
  const path = req.url.split('?', 1)[0];

  if (path === '/api' || path.startsWith('/api/')) {
    handleApi(req, res, path);
  } else if (path === '/') {
    if (!isReadMethod(req.method)) {
      sendText(res, 405, 'Method Not Allowed');
      return;
    }
    send(res, 200, 'text/html; charset=utf-8', PAGE_HTML, {
      'Content-Security-Policy': PAGE_CSP,
      'X-Frame-Options': 'DENY',
    });
  } else {
    sendText(res, 404, 'Not Found');
  }
}

const server = http.createServer((req, res) => {
  try {
    handleRequest(req, res);
  } catch {
    // Never echo error details: they are of no use to the client.
    if (!res.headersSent) sendText(res, 500, 'Internal Server Error');
    else res.destroy();
  }
});

server.on('error', (err) => {
  // Only the error code is printed, never anything request-derived.
  console.error(`${LOG_PREFIX} cannot listen on ${HOST}:${PORT}: ${err.code ?? 'unknown error'}`);
  process.exit(1);
});

server.listen(PORT, HOST);

// Close the listener and open connections, then exit; don't wait on slow clients.
function shutdown() {
  server.close(() => process.exit(0));
  server.closeAllConnections();
  setTimeout(() => process.exit(0), 500).unref();
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

// When the app asks for it, follow the parent: once it is gone we are
// reparented (ppid changes) or the original pid no longer exists.
if (process.env.ZARVO_RAZOD_EXIT_WITH_PARENT === '1') {
  const originalPpid = process.ppid;
  setInterval(() => {
    if (process.ppid !== originalPpid) process.exit(0);
    try {
      process.kill(originalPpid, 0);
    } catch (err) {
      if (err.code === 'ESRCH') process.exit(0);
    }
  }, 250);
}
