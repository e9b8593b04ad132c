// A release server for the update tests: HTTPS on 127.0.0.1 at an ephemeral
// port, giving one fixed kind of answer for the whole run.
//
//   node release-server.mjs PKI_DIR SCENARIO
//   node release-server.mjs PKI_DIR folder DIR
//
// RELEASE_SERVER_PORT fixes the port (0, the default, lets the system
// choose). The folder scenario publishes DIR: GET /api/update answers with
// DIR/envelope.json (404 while there is none), GET /NAME with the file NAME
// in DIR, streamed with its length.
//
// Prints "port N" once it listens and "GET <path>" for every request, and
// ends when its standard input closes, so it never outlives its test.
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import { createServer as createPlainServer } from 'node:http';
import { createServer } from 'node:https';
import { basename, join } from 'node:path';

const [pki, scenario, folder] = process.argv.slice(2);
const read = (name) => readFileSync(join(pki, name), 'utf8');
const good = read('good.json');

// The good envelope with one character of its payload changed after signing.
function tampered() {
  const envelope = JSON.parse(good);
  const manifest = Buffer.from(envelope.payload, 'base64url').toString();
  envelope.payload = Buffer.from(manifest.replace('"9.9.9"', '"9.9.8"')).toString('base64url');
  return JSON.stringify(envelope);
}

const answers = {
  good: () => [200, good],
  missing: () => [404, 'Not Found'],
  failing: () => [500, 'Internal Server Error'],
  empty: () => [200, ''],
  tampered: () => [200, tampered()],
  foreign: () => [200, read('foreign.json')],
  untrusted: () => [200, good],
};

function publish(request, response) {
  const path = new URL(request.url, 'https://127.0.0.1').pathname;
  const name = path === '/api/update' ? 'envelope.json' : basename(path);
  const file = join(folder, name);
  if (path !== `/${name}` && path !== '/api/update' || !existsSync(file)) {
    response.writeHead(404).end('Not Found');
    return;
  }
  response.writeHead(200, { 'Content-Length': statSync(file).size });
  createReadStream(file).pipe(response);
}

// The good envelope over plain HTTP, for a redirect that leaves HTTPS.
const plain = createPlainServer((request, response) => {
  process.stdout.write(`plain ${request.method} ${request.url}\n`);
  response.writeHead(200, { 'Content-Type': 'application/json' }).end(good);
});

// Never ends: 64 KiB after 64 KiB for as long as the client reads.
function endless(response) {
  response.writeHead(200, { 'Content-Type': 'application/json' });
  const chunk = Buffer.alloc(65536, ' ');
  response.write('{"payload":"');
  const more = () => { while (!response.destroyed && response.write(chunk)); };
  response.on('drain', more);
  more();
}

function answer(request, response) {
  process.stdout.write(`${request.method} ${request.url}\n`);
  if (scenario === 'folder') {
    publish(request, response);
    return;
  }
  if (scenario === 'endless') return endless(response);
  if (scenario === 'downgrade') {
    const target = `http://127.0.0.1:${plain.address().port}${request.url}`;
    response.writeHead(302, { Location: target }).end();
    return;
  }
  if (scenario === 'redirect') {
    if (request.url.startsWith('/api/update')) {
      response.writeHead(302, { Location: '/api/moved' }).end();
    } else {
      response.writeHead(503).end('Service Unavailable');
    }
    return;
  }
  const [status, body] = answers[scenario]();
  response.writeHead(status, { 'Content-Type': 'application/json' }).end(body);
}

const certificate = scenario === 'untrusted' ? 'rogue-server' : 'server';
const server = createServer(
  { key: read(`${certificate}.key`), cert: read(`${certificate}.pem`) },
  answer,
);
plain.listen(0, '127.0.0.1', () => server.listen(Number(process.env.RELEASE_SERVER_PORT ?? 0), '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
}));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
