// The page's logic without a browser: panel layers, roster and selection,
// hitRect and roster reports, every command from the app, settings, chat,
// attachments and the reply peek.
//   node --test web/test/page-core.test.mjs

import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import assert from 'node:assert/strict';
import { BOTS, TODAY, settingsWith, startCore } from './support/page.mjs';
import { createSounds } from '../public/sounds.js';

const COLLAPSED = { x: 144, y: 0, width: 212, height: 56 };
const EXPANDED = { x: 20, y: 0, width: 460, height: 470 };
const rectOf = ({ x, y, width, height }) => ({ x, y, width, height });

describe('hitRect reports', () => {
  it('starts collapsed and reports every change of rectangle, open, typing, bot and call state once', async () => {
    const page = await startCore();
    const [first, second] = page.take('hitRect');
    assert.deepEqual(first, { type: 'hitRect', ...COLLAPSED, isOpen: false, isTyping: false, botName: '', callPhase: 'idle' });
    assert.equal(second.botName, 'Chief', 'the roster names the bot');

    const steps = [
      // [what happens, the fields that change]
      ['open', () => page.core.command({ action: 'toggleExpand' }), { ...EXPANDED, isOpen: true }],
      ['typing', () => page.core.setTyping(true), { isTyping: true }],
      ['next bot', () => page.core.command({ action: 'nextBot' }), { botName: 'Tally' }],
      ['call', () => page.core.command({ action: 'toggleVoiceCall' }), { callPhase: 'connecting' }],
      ['hang up', () => page.core.command({ action: 'toggleVoiceCall' }), { callPhase: 'idle' }],
      ['close', () => page.core.command({ action: 'toggleExpand' }), { ...COLLAPSED, isOpen: false, isTyping: false }],
      ['notch', () => page.core.command({ action: 'setRazodGeometry', razodWidth: 230, razodHeight: 37.5, hasHardwareRazod: true }),
        { x: 123, width: 254, height: 78 }],
    ];
    let expected = page.lastHitRect() ?? second;
    for (const [name, act, changes] of steps) {
      act();
      const reports = page.take('hitRect');
      expected = { ...expected, ...changes };
      assert.equal(reports.length, 1, `${name}: one report`);
      assert.deepEqual(reports[0], expected, name);
    }
  });

  it('stays quiet when nothing it reports has changed', async () => {
    const page = await startCore();
    page.core.command({ action: 'toggleExpand' });
    page.take();
    const noChange = [
      () => page.core.command({ action: 'selectBot', botId: 'chief' }),
      () => page.core.setTyping(false),
      () => page.core.command({ action: 'setRazodGeometry', razodWidth: 185, razodHeight: 32, hasHardwareRazod: false }),
      () => page.core.command({ action: 'settings', data: settingsWith({}) }),
      () => page.core.setHover(true),
      () => page.core.command({ action: 'update', state: { phase: 'checking' } }),
    ];
    for (const act of noChange) act();
    assert.deepEqual(page.take('hitRect'), []);
  });

  it('ignores geometry it cannot use, field by field', async () => {
    const page = await startCore();
    page.core.command({ action: 'setRazodGeometry', razodWidth: 'wide', razodHeight: -3, hasHardwareRazod: 1 });
    assert.deepEqual(page.state.geometry, { razodWidth: 185, razodHeight: 32, hasHardwareRazod: false });
    page.core.command({ action: 'setRazodGeometry', razodWidth: 300 });
    assert.deepEqual(rectOf(page.lastHitRect()), { x: 88, y: 0, width: 324, height: 56 });
  });
});

describe('panel layers', () => {
  it('closes the innermost layer first on Escape: picker, settings, then the panel', async () => {
    const page = await startCore();
    page.core.command({ action: 'escape' });
    assert.equal(page.state.open, false, 'Escape while collapsed does nothing');

    page.core.openSettings();
    page.core.command({ action: 'openPicker' });
    assert.ok(page.state.open && page.state.picker && page.state.screen === 'settings', 'the picker opens over settings');
    const layers = [];
    for (let i = 0; i < 3; i++) {
      page.core.command({ action: 'escape' });
      layers.push([Boolean(page.state.picker), page.state.screen, page.state.open]);
    }
    assert.deepEqual(layers, [[false, 'settings', true], [false, 'chat', true], [false, 'chat', false]]);
  });

  it('asks for keyboard focus when it opens and for the picker', async () => {
    const page = await startCore();
    page.take();
    page.core.command({ action: 'openPicker' });
    const types = page.take().map((m) => m.type);
    assert.deepEqual(types, ['hitRect', 'focusInput', 'keyWindow'], 'openPicker while collapsed opens the panel first');
  });

  it('forgets the picker and settings when the panel closes', async () => {
    const page = await startCore();
    page.core.openSettings();
    page.core.setTyping(true);
    page.core.command({ action: 'toggleExpand' });
    assert.deepEqual([page.state.open, page.state.screen, page.state.typing], [false, 'chat', false]);
    page.core.command({ action: 'toggleExpand' });
    assert.equal(page.state.screen, 'chat');
  });
});

describe('roster and selection', () => {
  it('reports the roster with string values only, and every change of selection', async () => {
    const page = await startCore();
    const [loaded] = page.take('rosterLoaded');
    assert.deepEqual(loaded.bots, BOTS.map(({ id, name, subtitle }) => ({ id, name, subtitle })));
    assert.equal(loaded.selectedBotId, 'chief');
    for (const bot of loaded.bots) for (const value of Object.values(bot)) assert.equal(typeof value, 'string');

    const selections = [];
    for (const action of ['prevBot', 'prevBot', 'nextBot', 'nextBot', 'nextBot']) {
      page.core.command({ action });
      selections.push(page.take('rosterLoaded').map((m) => m.selectedBotId).join());
    }
    assert.deepEqual(selections, ['llama', 'tally', 'llama', 'chief', 'tally'], 'cycling wraps around both ways');

    page.core.command({ action: 'selectBot', botId: 'nobody' });
    page.core.command({ action: 'selectBot', botId: 7 });
    page.core.command({ action: 'selectBot', botId: 'tally' });
    assert.deepEqual(page.take('rosterLoaded'), [], 'unknown, malformed or unchanged selections are not reported');
  });

  it('filters the picker by name first, then by other words, and picks with Enter', async () => {
    const page = await startCore();
    page.core.openPicker();
    const names = (filter) => {
      page.core.setPickerFilter(filter);
      return page.core.pickerMatches().map((b) => b.name);
    };
    assert.deepEqual(names(''), ['Chief', 'Tally', 'Llama']);
    assert.deepEqual(names('l'), ['Llama', 'Tally']);
    assert.deepEqual(names('machine'), ['Llama']);
    assert.deepEqual(names('zzz'), []);
    names('a');
    page.core.movePicker(1);
    page.core.movePicker(1);
    page.core.movePicker(1);
    assert.equal(page.state.picker.index, 0, 'moving wraps around the matches');
    page.core.movePicker(-1);
    page.core.choosePicked();
    assert.equal(page.state.selectedBotId, 'chief');
    assert.equal(page.state.picker, null);
  });

  it('starts with the default bot of the settings until the user picks one', async () => {
    const page = await startCore();
    page.core.command({ action: 'settings', data: settingsWith({ defaultBot: 'llama' }) });
    assert.equal(page.state.selectedBotId, 'llama');
    page.core.command({ action: 'selectBot', botId: 'tally' });
    page.core.command({ action: 'settings', data: settingsWith({ defaultBot: 'llama' }) });
    assert.equal(page.state.selectedBotId, 'tally');
    page.core.command({ action: 'settings', data: settingsWith({ defaultBot: 'gone' }) });
    assert.equal(page.state.selectedBotId, 'tally');
  });

  it('shows why the roster could not load, and loads it again on request', async () => {
    let fail = true;
    const page = await startCore({ roster: async () => { if (fail) throw new Error('server down'); return { bots: BOTS } } });
    assert.equal(page.state.rosterError, 'server down');
    assert.deepEqual(page.state.bots, []);
    fail = false;
    await page.core.reloadRoster();
    assert.equal(page.state.rosterError, '');
    assert.equal(page.state.selectedBotId, 'chief');
  });
});

describe('commands from the app', () => {
  it('ignores anything that is not a known command, without throwing', async () => {
    const page = await startCore();
    page.take();
    for (const cmd of [null, 'toggleExpand', [], {}, { action: 5 }, { action: 'unknown' }, { action: 'toString' },
      { action: '__proto__' }, { action: 'constructor' }, { action: 'hasOwnProperty' }]) {
      page.core.command(cmd);
    }
    assert.deepEqual(page.take(), []);
    assert.equal(page.state.open, false);
  });

  it('takes each command with malformed fields without breaking', async () => {
    const page = await startCore();
    const malformed = [
      { action: 'selectBot', botId: null },
      { action: 'setRazodGeometry', razodWidth: Infinity, razodHeight: NaN, hasHardwareRazod: 'yes' },
      { action: 'elevenKey', state: 'VALID' },
      { action: 'elevenKey' },
      { action: 'elevenToken', reqId: 3, ok: 'yes' },
      { action: 'settings', data: 'nope' },
      { action: 'settings', data: [1, 2] },
      { action: 'usageShared' },
      { action: 'attachPasted', files: 'a.png' },
      { action: 'attachPasted', files: [null, 3, { path: '/x' }] },
      { action: 'screenshotTaken', path: 42 },
      { action: 'screenshotCancelled', extra: true },
      { action: 'update', state: { phase: 3 } },
      { action: 'update', state: null },
      { action: 'focusInput', anything: [] },
    ];
    for (const cmd of malformed) page.core.command(cmd);
    assert.equal(page.state.settings, null);
    assert.equal(page.state.elevenKey, null);
    assert.deepEqual(page.state.attachments, []);
    assert.deepEqual(page.state.update, { phase: 'idle' });
    assert.deepEqual(page.state.share, { ok: false, share: '', message: '' });
  });
});

describe('settings', () => {
  it('sends each change and shows only what the app answers', async () => {
    const page = await startCore();
    assert.deepEqual(page.take('settingsGet'), [{ type: 'settingsGet' }], 'asks for the settings at start');
    page.core.command({ action: 'settings', data: settingsWith({ sounds: true, note: 'Login item: denied' }) });
    assert.equal(page.state.note, 'Login item: denied');

    page.core.changeSetting('sounds', false);
    page.core.changeSetting('usageRazod', 'always');
    page.core.changeSetting('secret', 1);
    assert.deepEqual(page.take('settingsSet'), [
      { type: 'settingsSet', key: 'sounds', value: false },
      { type: 'settingsSet', key: 'usageRazod', value: 'always' },
    ]);
    assert.equal(page.state.settings.sounds, true, 'no guess before the answer');
    assert.deepEqual([...page.state.pendingSettings], ['sounds', 'usageRazod']);

    page.core.command({ action: 'settings', data: settingsWith({ sounds: false, usageRazod: 'off' }) });
    assert.equal(page.state.settings.sounds, false);
    assert.equal(page.state.settings.usageRazod, 'off', 'the stored value, not the requested one');
    assert.equal(page.state.pendingSettings.size, 0);
    assert.equal(page.state.note, '', 'a note lasts for one answer');
  });

  it('follows the ElevenLabs key states and passes the key on without keeping it', async () => {
    const page = await startCore();
    page.core.saveElevenKey(' sk_live_123 ');
    page.core.removeElevenKey();
    assert.deepEqual(page.take().filter((m) => m.type.startsWith('eleven')), [
      { type: 'elevenKeySave', key: ' sk_live_123 ' },
      { type: 'elevenKeyRemove' },
    ]);
    assert.ok(!JSON.stringify(page.state).includes('sk_live'));
    for (const state of ['verifying', 'valid', 'storage', 'invalid', 'permission', 'network', 'removed']) {
      page.core.command({ action: 'elevenKey', state, code: 500 });
      assert.deepEqual(page.state.elevenKey, { state }, `${state} carries no code`);
    }
    page.core.command({ action: 'elevenKey', state: 'error', code: 429 });
    assert.deepEqual(page.state.elevenKey, { state: 'error', code: 429 });
  });

  it('tracks the update state from both the settings and "update" commands, and sends the actions', async () => {
    const page = await startCore();
    page.take();
    page.core.command({ action: 'settings', data: settingsWith({ update: { phase: 'available', version: '2.0', notes: 'New' } }) });
    assert.equal(page.state.update.phase, 'available');
    page.core.command({ action: 'update', state: { phase: 'downloading', version: '2.0', progress: 0.4 } });
    assert.deepEqual(page.state.update, { phase: 'downloading', version: '2.0', progress: 0.4 });
    for (const message of ['updateCheck', 'updateDownload', 'updateInstall', 'quitApp']) page.core.updateAction(message);
    page.core.openLoginItems();
    page.core.quit();
    assert.deepEqual(page.take().map((m) => m.type).filter((t) => t !== 'hitRect'),
      ['updateCheck', 'updateDownload', 'updateInstall', 'openLoginItems', 'quitApp']);
  });

  it('shares the usage card and shows the answer', async () => {
    const page = await startCore();
    page.core.share('x', 'iVBORw0KGgo=', 'My week');
    page.core.share('print', 'iVBORw0KGgo=', 'My week');
    assert.deepEqual(page.take('shareUsage'), [{ type: 'shareUsage', action: 'x', png: 'iVBORw0KGgo=', text: 'My week' }]);
    assert.deepEqual(page.state.share, { pending: 'x' });
    page.core.command({ action: 'usageShared', ok: false, share: 'x', message: 'Couldn\'t make the image.' });
    assert.deepEqual(page.state.share, { ok: false, share: 'x', message: 'Couldn\'t make the image.' });
  });
});

describe('chat and attachments', () => {
  it('sends the conversation with ready attachments, streams the reply and counts usage', async () => {
    const page = await startCore();
    page.core.command({ action: 'toggleExpand' });
    page.core.command({ action: 'attachPasted', files: [
      { name: 'a.png', path: '/att/1-0-a.png' },
      { name: 'big.iso', error: 'File is larger than 100 MB' },
      { name: 'odd' },
    ] });
    page.core.captureRegion();
    assert.equal(page.state.capturing, true);
    page.core.command({ action: 'screenshotTaken', path: '/att/2-Screenshot.png', name: '' });
    assert.equal(page.state.capturing, false);
    assert.deepEqual(page.state.attachments.map((a) => [a.name, a.path ?? a.error]), [
      ['a.png', '/att/1-0-a.png'],
      ['big.iso', 'File is larger than 100 MB'],
      ['odd', 'Couldn’t attach this file'],
      ['Screenshot.png', '/att/2-Screenshot.png'],
    ]);
    page.core.removeAttachment(page.state.attachments[0].id);

    assert.equal(await page.core.send('first'), true);
    assert.equal(await page.core.send('second'), true);
    assert.deepEqual(page.chats[0].attachments, [{ name: 'Screenshot.png', path: '/att/2-Screenshot.png' }]);
    assert.deepEqual(page.chats[1], {
      botId: 'chief',
      messages: [{ role: 'user', content: 'first' }, { role: 'assistant', content: 'first' }, { role: 'user', content: 'second' }],
      attachments: [],
    });
    assert.deepEqual(page.state.attachments, [], 'chips are cleared once sent');
    assert.deepEqual(page.state.chats.chief.map((m) => [m.role, m.text, m.status]), [
      ['user', 'first', 'done'], ['assistant', 'first', 'done'], ['user', 'second', 'done'], ['assistant', 'second', 'done'],
    ]);
    assert.equal(page.state.usage.today.messages, TODAY.messages + 1);
    assert.deepEqual(page.played, ['open', 'send', 'reply', 'send', 'reply']);
    assert.equal(await page.core.send('   '), false, 'nothing to send');
  });

  it('keeps at most 20 chips', async () => {
    const page = await startCore();
    const files = Array.from({ length: 25 }, (_, i) => ({ name: `f${i}`, path: `/att/${i}` }));
    page.core.command({ action: 'attachPasted', files });
    assert.equal(page.state.attachments.length, 20);
  });

  it('shows a failed reply as an error and a stopped one as stopped', async () => {
    const page = await startCore({
      chat: (body, { signal }) => new Promise((_, reject) => {
        if (body.messages.at(-1).content === 'fail') reject(new Error('The bot couldn’t answer: unknown bot.'));
        signal.addEventListener('abort', () => reject(Object.assign(new Error('aborted'), { name: 'AbortError' })));
      }),
    });
    await page.core.send('fail');
    const pending = page.core.send('wait');
    assert.equal(await page.core.send('again'), false, 'one reply at a time per bot');
    page.core.stopReply();
    await pending;
    assert.deepEqual(page.state.chats.chief.filter((m) => m.role === 'assistant').map((m) => [m.status, m.error]), [
      ['error', 'The bot couldn’t answer: unknown bot.'],
      ['stopped', undefined],
    ]);
  });
});

describe('reply peek', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
  afterEach(() => mock.timers.reset());

  it('grows the pouch for a reply that arrives while collapsed, and shrinks it later', async () => {
    const page = await startCore();
    page.take();
    await page.core.send('hello there');
    assert.deepEqual(page.state.peek, { botId: 'chief', name: 'Chief', text: 'hello there' });
    assert.equal(page.state.unread, true);
    assert.deepEqual(rectOf(page.lastHitRect()), { x: 90, y: 0, width: 320, height: 106 });
    page.take();
    mock.timers.tick(6999);
    assert.deepEqual(page.take('hitRect'), []);
    mock.timers.tick(1);
    assert.equal(page.state.peek, null);
    assert.deepEqual(rectOf(page.lastHitRect()), COLLAPSED);
  });

  it('stays while the pointer rests on it, and goes two seconds after it leaves', async () => {
    const page = await startCore();
    await page.core.send('hello');
    page.core.setHover(true);
    mock.timers.tick(60_000);
    assert.ok(page.state.peek, 'still there while hovered');
    page.core.setHover(false);
    mock.timers.tick(1999);
    assert.ok(page.state.peek);
    mock.timers.tick(1);
    assert.equal(page.state.peek, null);
  });

  it('shows nothing with reply peek off, and clears on opening', async () => {
    const page = await startCore();
    page.core.command({ action: 'settings', data: settingsWith({ replyPeek: false }) });
    await page.core.send('quiet');
    assert.equal(page.state.peek, null);
    assert.equal(page.state.unread, true);
    page.core.open();
    assert.equal(page.state.unread, false);
  });
});

describe('cursor', () => {
  it('asks for the text, pointer or default cursor only when it changes', async () => {
    const page = await startCore();
    page.take();
    for (const kind of ['text', 'text', 'pointer', 'grab', 'default', undefined, 'TEXT']) page.core.setCursor(kind);
    page.core.collapsedPointer(12, 30);
    page.core.collapsedPointer(40, 30);
    page.core.collapsedPointer(-1, -1);
    page.core.open();
    page.core.collapsedPointer(12, 30);
    assert.deepEqual(page.take('cursor').map((m) => m.kind), ['text', 'pointer', 'default', 'pointer', 'default']);
  });
});

describe('sounds', () => {
  // An audio context that records the notes it is asked to play.
  class FakeAudio {
    static last = null;
    constructor() {
      FakeAudio.last = this;
      this.currentTime = 0;
      this.notes = [];
      this.state = 'running';
    }
    createOscillator() {
      const note = { frequency: {}, connect: (gain) => gain, start() {}, stop() {} };
      this.notes.push(note);
      return note;
    }
    createGain() {
      const ramp = () => {};
      return { gain: { setValueAtTime: ramp, linearRampToValueAtTime: ramp, exponentialRampToValueAtTime: ramp }, connect: (out) => out };
    }
    resume() { this.state = 'running'; }
    suspend() { this.state = 'suspended'; }
  }

  it('is silent when switched off, and lets the audio context sleep once every sound is over', () => {
    let on = false;
    const sounds = createSounds(() => on, FakeAudio);
    sounds.play('open');
    assert.equal(FakeAudio.last, null, 'no audio at all while off');
    on = true;
    sounds.play('reply');
    sounds.play('send');
    sounds.play('nonsense');
    const context = FakeAudio.last;
    assert.deepEqual(context.notes.map((n) => n.frequency.value), [784, 1175, 1046]);
    context.notes[1].onended();
    assert.equal(context.state, 'running', 'the second sound still plays');
    context.notes[2].onended();
    assert.equal(context.state, 'suspended');
  });
});
