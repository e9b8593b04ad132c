// The user's Quorin folder ($XDG_CONFIG_HOME/quorin, else $HOME/.config/quorin):
// the roster file and the usage file live there. Created owner-only on first
// write.

import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The variable's value when it is an absolute path; relative ones are
// invalid and ignored.
export function absolutePath(env, name) {
  const value = env[name];
  return typeof value === 'string' && path.isAbsolute(value) ? value : null;
}

export function configDir(env = process.env) {
  const base = absolutePath(env, 'XDG_CONFIG_HOME') ?? path.join(env.HOME || os.homedir(), '.config');
  return path.join(base, 'quorin');
}

// Replaces `file` in one step so a crash never leaves half a file behind.
export function writeFileAtomic(file, text) {
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const temp = `${file}.${process.pid}.tmp`;
  writeFileSync(temp, text, { mode: 0o600 });
  renameSync(temp, file);
}
