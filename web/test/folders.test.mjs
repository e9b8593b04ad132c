// Where the server looks for the roster, the usage file and staged
// attachments: what the app tells it first, then the XDG variables, then HOME.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { attachmentsDir } from '../attachments.mjs';
import { configDir } from '../config-dir.mjs';

describe('folders', () => {
  it('keeps the roster and usage under XDG_CONFIG_HOME when it is absolute, else under HOME', () => {
    const cases = [
      [{ HOME: '/home/u' }, '/home/u/.config/quorin'],
      [{ HOME: '/home/u', XDG_CONFIG_HOME: '/srv/conf' }, '/srv/conf/quorin'],
      [{ HOME: '/home/u', XDG_CONFIG_HOME: 'relative' }, '/home/u/.config/quorin'],
      [{ HOME: '/home/u', XDG_CONFIG_HOME: '' }, '/home/u/.config/quorin'],
    ];
    for (const [env, expected] of cases) assert.equal(configDir(env), expected, JSON.stringify(env));
  });

  it('reads attachments from the folder the app names, else from the XDG data folder of HOME', () => {
    const cases = [
      [{ HOME: '/home/u', ZARVO_RAZOD_ATTACHMENTS_DIR: '/tmp/staged' }, '/tmp/staged'],
      [{ HOME: '/home/u', XDG_DATA_HOME: '/srv/data', ZARVO_RAZOD_ATTACHMENTS_DIR: '/tmp/staged' }, '/tmp/staged'],
      [{ HOME: '/home/u', ZARVO_RAZOD_ATTACHMENTS_DIR: 'relative' }, '/home/u/.local/share/Zarvo Diduz/attachments'],
      [{ HOME: '/home/u', XDG_DATA_HOME: '/srv/data' }, '/srv/data/Zarvo Diduz/attachments'],
      [{ HOME: '/home/u' }, '/home/u/.local/share/Zarvo Diduz/attachments'],
    ];
    for (const [env, expected] of cases) assert.equal(attachmentsDir(env), expected, JSON.stringify(env));
  });
});
