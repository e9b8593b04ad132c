// The web interface: the files of public/, read once at start. Only names
// found there are served, so no request path can reach another file.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// The page's policy: its own scripts and styles only (no inline code), and
// connections to this server, plus the ElevenLabs realtime transcription
// socket the user can opt into.
export const PAGE_CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self'",
  "connect-src 'self' wss://api.elevenlabs.io",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

export function loadPublicFiles(dir) {
  const files = new Map();
  for (const name of readdirSync(dir)) {
    const type = TYPES[path.extname(name)];
    const full = path.join(dir, name);
    if (type && /^[a-z0-9][a-z0-9.-]*$/.test(name) && statSync(full).isFile()) {
      files.set(name, { type, body: readFileSync(full) });
    }
  }
  return files;
}
