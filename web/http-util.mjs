// Small response and request helpers shared by the server's routes.

export const LOG_PREFIX = '[ZarvoRazod server]';

// Headers sent with every response.
const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
};

// A failure with the status and short message the client should see.
export class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

export function send(res, status, contentType, body, extraHeaders = {}) {
  res.writeHead(status, {
    ...COMMON_HEADERS,
    'Content-Type': contentType,
    'Content-Length': Buffer.byteLength(body),
    ...extraHeaders,
  });
  res.end(body); // Node drops the body itself for HEAD requests.
}

export const sendJson = (res, status, value, extraHeaders) =>
  send(res, status, 'application/json; charset=utf-8', JSON.stringify(value), extraHeaders);

export const sendText = (res, status, text) =>
  send(res, status, 'text/plain; charset=utf-8', `${text}\n`);

// Starts a streamed answer of one JSON object per line.
export function startNdjson(res) {
  res.writeHead(200, { ...COMMON_HEADERS, 'Content-Type': 'application/x-ndjson; charset=utf-8' });
  return (value) => { if (!res.destroyed) res.write(`${JSON.stringify(value)}\n`); };
}

export const isReadMethod = (method) => method === 'GET' || method === 'HEAD';

export function requireMethod(req, allowed) {
  if (!allowed.includes(req.method)) {
    throw new HttpError(405, 'method not allowed', { Allow: allowed.join(', ') });
  }
}

// Reads a JSON request body of at most `limit` bytes.
export async function readJsonBody(req, limit) {
  const type = req.headers['content-type'] ?? '';
  if (!/^application\/json\s*(;|$)/i.test(type)) throw new HttpError(415, 'expected application/json');
  const declared = Number(req.headers['content-length']);
  if (declared > limit) throw new HttpError(413, 'request too large');
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, 'request too large');
    chunks.push(chunk);
  }
  try {
    return JSON.parse(Buffer.concat(chunks).toString('utf8'));
  } catch {
    throw new HttpError(400, 'malformed JSON');
  }
}
