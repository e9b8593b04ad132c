// The user's Quorin folder ($HOME/.config/quorin): the roster file and the
// usage file live there. Created owner-only on first write.

import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function configDir(env = process.env) {
  return path.join(env.HOME || os.homedir(), '.config', 'quorin');
}

// Replaces `file` in one step so a crash never leaves half a file behind.
export function writeFileAtomic(file, text) {
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const temp = `${file}.${process.pid}.tmp`;
  writeFileSync(temp, text, { mode: 0o600 });
  renameSync(temp, file);
}
