// A stand-in for the ElevenLabs token service: HTTPS on 127.0.0.1, at an
// ephemeral port unless PORT is given. The API key a request carries picks
// the answer ("k-401", or "k-401-" and anything), so one server serves
// every case of a run.
//
//   node token-server.mjs PKI_DIR [PORT]
//
// Prints "port N" once it listens and one JSON line per request (method,
// url, headers, body), and ends when its standard input closes.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';

const [pki, portArgument] = process.argv.slice(2);
const port = Number(portArgument) || 0; // the release-server launcher passes a word here
const read = (name) => readFileSync(join(pki, name), 'utf8');
let issued = 0;

const json = (response, status, value) =>
  response.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));

const answers = {
  'k-token': (response) => json(response, 200, { token: `tok-${++issued}` }),
  'k-slow': (response) => setTimeout(() => json(response, 200, { token: 'tok-slow' }), 1500),
  'k-empty': (response) => json(response, 200, { token: '' }),
  'k-html': (response) => response.writeHead(200, { 'Content-Type': 'text/html' }).end('<html></html>'),
  'k-401': (response) => json(response, 401, { detail: 'invalid_api_key' }),
  'k-403': (response) => json(response, 403, { detail: 'missing_permissions' }),
  'k-429': (response) => json(response, 429, { detail: 'too_many_requests' }),
  'k-500': (response) => json(response, 500, { detail: 'internal' }),
  'k-redirect': (response) => response.writeHead(302, { Location: '/elsewhere' }).end(),
  'k-stall': () => {}, // never answers
};

const server = createServer({ key: read('server.key'), cert: read('server.pem') }, (request, response) => {
  let body = '';
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => {
    const { method, url, headers } = request;
    process.stdout.write(`${JSON.stringify({ method, url, headers, body })}\n`);
    const key = headers['xi-api-key'] ?? '';
    const answer = answers[Object.keys(answers).find((name) => key === name || key.startsWith(`${name}-`))];
    if (answer) answer(response);
    else json(response, 200, { token: 'for-an-unknown-key' });
  });
});
server.listen(Number(port), '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
