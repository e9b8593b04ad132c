import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp, startX, waitForOutput } from './harness.mjs';

// The installed application: `cmake --install` into a prefix of the test's
// own, and the Debian package CPack makes, unpacked into a root of its own.
// Each must validate and start from its launcher until the page asks the
// server for its roster.
const BUILD = process.env.ZARVO_BUILD_DIR;
const work = mkdtempSync(path.join(os.tmpdir(), 'quorin-install-'));
after(() => rmSync(work, { recursive: true, force: true }));

const run = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// PNG width and height from its header.
function pngSize(file) {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The installed tree under `prefix` is complete and valid; its desktop entry
// starts `entryLauncher`.
function checkInstalledTree(prefix, entryLauncher = path.join(prefix, 'bin/quorin')) {
  const share = path.join(prefix, 'share');
  const entry = path.join(share, 'applications/app.quorin.razod.desktop');
  run('desktop-file-validate', entry);
  const text = readFileSync(entry, 'utf8');
  for (const line of [`Exec="${entryLauncher}"`, `Exec="${entryLauncher}" --toggle`, `Exec="${entryLauncher}" --voice-call`,
    'Name=Toggle panel', 'Name=Start voice call', 'StartupNotify=false', 'NoDisplay=false', 'Icon=app.quorin.razod']) {
    assert.ok(text.split('\n').includes(line), `${line} in ${text}`);
  }
  run('appstreamcli', 'validate', '--no-net', path.join(share, 'metainfo/app.quorin.razod.metainfo.xml'));
  assert.ok(existsSync(path.join(share, 'icons/hicolor/scalable/apps/app.quorin.razod.svg')));
  for (const size of [48, 128, 256]) {
    assert.deepEqual(pngSize(path.join(share, `icons/hicolor/${size}x${size}/apps/app.quorin.razod.png`)), [size, size]);
  }
  assert.ok(existsSync(path.join(prefix, 'lib/quorin/Quorin.app/Contents/Resources/app/server.mjs')));
  return path.join(prefix, 'bin/quorin');
}

// Starts the launcher and waits for the page's first roster request, which
// the server answers from the home's config folder.
async function startsAndLoadsThePage(launcher, bundle) {
  const app = launchApp(bundle, await startX(), {}, { launcher });
  try {
    await waitForOutput(app, '[ZarvoRazod] server verified', 20000);
    await waitForOutput(app, '/.config/quorin/roster.json: using the built-in roster', 20000);
  } finally {
    app.kill('SIGTERM');
  }
}

test('cmake --install gives a launcher, a desktop entry, icons and metadata, and it starts', async () => {
  const prefix = path.join(work, 'prefix with space');
  run('cmake', '--install', BUILD, '--prefix', prefix);
  const launcher = checkInstalledTree(prefix);
  await startsAndLoadsThePage(launcher, path.join(prefix, 'lib/quorin/Quorin.app'));
});

test('the Debian package passes lintian, names its dependencies and starts from an unpacked root', async () => {
  const out = path.join(work, 'deb');
  run('cpack', '-G', 'DEB', '-B', out, '--config', path.join(BUILD, 'CPackConfig.cmake'));
  const deb = readdirSync(out).filter((f) => f.endsWith('.deb')).map((f) => path.join(out, f));
  assert.equal(deb.length, 1, `one package in ${readdirSync(out)}`);

  const depends = run('dpkg-deb', '--field', deb[0], 'Depends');
  for (const name of ['nodejs', 'libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libc6']) assert.match(depends, new RegExp(`\\b${name}\\b`));
  let lintian = '';
  try {
    lintian = run('lintian', '--tag-display-limit', '0', deb[0]);
  } catch (err) {
    lintian = `${err.stdout}${err.stderr}`;
  }
  assert.doesNotMatch(lintian, /^E: /m, lintian);

  const root = path.join(work, 'root');
  run('dpkg-deb', '-x', deb[0], root);
  // The entry names where the package puts the launcher.
  const launcher = checkInstalledTree(path.join(root, 'usr'), '/usr/bin/quorin');
  await startsAndLoadsThePage(launcher, path.join(root, 'usr/lib/quorin/Quorin.app'));
});
