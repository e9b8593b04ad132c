// Attachments are files the app staged in its attachments folder (pasted
// files and region screenshots). The server reads them only from there, and
// only to hand pictures and small text files to a local model.

import { readFileSync, realpathSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { absolutePath } from './config-dir.mjs';

const MAX_IMAGE_BYTES = 8 * 1024 * 1024;
const MAX_TEXT_BYTES = 64 * 1024;
const IMAGE_TYPES = { '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp' };

// The app names the folder it stages into when it starts the server; run on
// its own, the server takes the same default the app would.
export function attachmentsDir(env = process.env) {
  const given = absolutePath(env, 'ZARVO_RAZOD_ATTACHMENTS_DIR');
  if (given) return given;
  const dataHome = absolutePath(env, 'XDG_DATA_HOME') ?? path.join(env.HOME || os.homedir(), '.local', 'share');
  return path.join(dataHome, 'Zarvo Diduz', 'attachments');
}

// The real path of a regular file directly inside `dir`, or null. Symbolic
// links are followed first, so a link cannot lead out of the folder.
export function resolveAttachment(dir, file) {
  if (typeof file !== 'string' || !path.isAbsolute(file)) return null;
  try {
    const real = realpathSync(file);
    if (path.dirname(real) !== realpathSync(dir) || !statSync(real).isFile()) return null;
    return real;
  } catch {
    return null;
  }
}

function readSmallText(file) {
  if (statSync(file).size > MAX_TEXT_BYTES) return null;
  const bytes = readFileSync(file);
  if (bytes.includes(0)) return null;
  const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
  return text.includes('\uFFFD') ? null : text;
}

// The user message for an OpenAI-compatible model: text, with small text
// files inlined and pictures as data URLs; other files are named only.
export function userContent(text, attachments) {
  if (attachments.length === 0) return text;
  const images = [];
  let body = text;
  for (const { name, path: file } of attachments) {
    const type = IMAGE_TYPES[path.extname(file).toLowerCase()];
    try {
      if (type && statSync(file).size <= MAX_IMAGE_BYTES) {
        images.push({ type: 'image_url', image_url: { url: `data:${type};base64,${readFileSync(file).toString('base64')}` } });
        continue;
      }
      const content = type ? null : readSmallText(file);
      body += content === null ? `\n\n(attached: ${name})` : `\n\n--- ${name} ---\n${content}`;
    } catch {
      body += `\n\n(attached: ${name}, unreadable)`;
    }
  }
  return images.length ? [{ type: 'text', text: body }, ...images] : body;
}
