// Keeps idle and half-open connections from using up the server's file
// descriptors: a connection must send its first request head in time, and at
// the cap the oldest connection that has not sent a request yet gives way to
// the new one.

import { readFileSync } from 'node:fs';

export const FIRST_REQUEST_MS = 10_000;
const MOST_CONNECTIONS = 512;
const FEWEST_CONNECTIONS = 16;

// Half the soft descriptor limit, so files, the model server and the page's
// requests always find one, and never more than MOST_CONNECTIONS.
export function connectionCap(limits = readLimits()) {
  const soft = limits.match(/^Max open files\s+(\d+|unlimited)/m)?.[1];
  if (!soft || soft === 'unlimited') return MOST_CONNECTIONS;
  return Math.max(FEWEST_CONNECTIONS, Math.min(MOST_CONNECTIONS, Math.floor(Number(soft) / 2)));
}

function readLimits() {
  try {
    return readFileSync('/proc/self/limits', 'utf8');
  } catch {
    return '';
  }
}

export function limitConnections(server, { cap = connectionCap(), firstRequestMs = FIRST_REQUEST_MS } = {}) {
  const open = new Set();
  const waiting = new Map(); // socket -> its first-request timer, oldest first

  server.on('connection', (socket) => {
    if (open.size >= cap) {
      const [oldest] = waiting.keys();
      if (oldest) {
        oldest.destroy();
      } else {
        // Every connection is busy or between requests: close the idle ones
        // and turn this one away.
        server.closeIdleConnections();
        socket.destroy();
        return;
      }
    }
    open.add(socket);
    waiting.set(socket, setTimeout(() => socket.destroy(), firstRequestMs).unref());
    socket.once('close', () => {
      open.delete(socket);
      clearTimeout(waiting.get(socket));
      waiting.delete(socket);
    });
  });

  server.on('request', (req) => {
    clearTimeout(waiting.get(req.socket));
    waiting.delete(req.socket);
  });
}
