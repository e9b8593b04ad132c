// The server under a low descriptor limit with many idle connections, as a
// careless or hostile local program could open them.
// Run in a private network namespace, like the other server tests.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { connectionCap } from '../connection-limits.mjs';
import {
  HOST, PORT, SERVER, WEB_DIR, newToken, request, serverEnv, stopServer, track, waitUntilListening,
} from './support/server.mjs';

const FILE_LIMIT = 256;

function idleConnection() {
  return new Promise((resolve) => {
    const socket = net.connect(PORT, HOST);
    socket.closedAt = null;
    socket.on('close', () => { socket.closedAt = Date.now(); });
    socket.on('error', () => {});
    socket.once('connect', () => resolve(socket));
    socket.once('error', () => resolve(socket));
  });
}

describe('connection limits', () => {
  const token = newToken();
  let server;
  const sockets = [];

  before(async () => {
    // At most 256 descriptors (Node raises a lower soft limit to the hard
    // one by itself, so both are set).
    server = track(spawn('sh', ['-c', `ulimit -n ${FILE_LIMIT} && exec "$0" "$1"`, process.execPath, SERVER], {
      cwd: WEB_DIR, env: serverEnv({ ZARVO_RAZOD_AUTH_TOKEN: token }), stdio: ['ignore', 'pipe', 'pipe'],
    }));
    await waitUntilListening(server);
  });
  after(async () => {
    for (const socket of sockets) socket.destroy();
    await stopServer(server);
  });

  it('derives its cap from the soft descriptor limit', () => {
    const limits = (soft) => `Limit  Soft Limit  Hard Limit  Units\nMax open files            ${soft}                 4096                 files\n`;
    assert.equal(connectionCap(limits(1024)), 512);
    assert.equal(connectionCap(limits(256)), 128);
    assert.equal(connectionCap(limits(10)), 16);
    assert.equal(connectionCap(limits(1048576)), 512);
    assert.equal(connectionCap(limits('unlimited')), 512);
    assert.equal(connectionCap(''), 512);
  });

  it('keeps answering while more idle connections are open than it has descriptors', async () => {
    for (let i = 0; i < FILE_LIMIT + 50; ++i) sockets.push(await idleConnection());
    const res = await request({ auth: `Bearer ${token}` });
    assert.equal(res.status, 200);
    assert.equal(server.exitCode, null, 'the server is still running');
    const closed = sockets.filter((s) => s.closedAt !== null).length;
    assert.ok(closed >= 50, `the oldest idle connections made room (${closed} closed)`);
  });
});
