// Recording a shortcut in the settings: what a key press becomes, and how
// recording meets Escape, the typing report and the app's answer.
//   node --test web/test/page-shortcuts.test.mjs

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { settingsWith, startCore } from './support/page.mjs';
import { recordedShortcut } from '../public/shortcut-keys.js';

const press = (key, code, held = {}) => ({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...held });

describe('recorded shortcuts', () => {
  it('turns a press into a GTK accelerator, modifiers in a fixed order', () => {
    const cases = [
      [press(' ', 'Space', { altKey: true }), { accelerator: '<Alt>space' }],
      [press('G', 'KeyG', { ctrlKey: true, shiftKey: true }), { accelerator: '<Control><Shift>g' }],
      [press('!', 'Digit1', { shiftKey: true, metaKey: true }), { accelerator: '<Super><Shift>1' }],
      [press('F5', 'F5'), { accelerator: 'F5' }],
      [press('PageUp', 'PageUp', { ctrlKey: true, altKey: true }), { accelerator: '<Control><Alt>Page_Up' }],
      [press('`', 'Backquote', { ctrlKey: true }), { accelerator: '<Control>grave' }],
      [press('Escape', 'Escape'), { cancel: true }],
      [press('Backspace', 'Backspace'), { accelerator: '' }],
      [press('Control', 'ControlLeft', { ctrlKey: true }), null],
      [press('Shift', 'ShiftLeft', { shiftKey: true, altKey: true }), null],
      [press('Dead', 'IntlBackslash'), null],
    ];
    for (const [event, expected] of cases) assert.deepEqual(recordedShortcut(event), expected, JSON.stringify(event));
  });

  it('counts as typing while it records, and Escape ends it before anything else', async () => {
    const page = await startCore();
    page.core.command({ action: 'settings', data: settingsWith({ toggleShortcut: '<Alt>space', toggleShortcutLabel: 'Alt+Space' }) });
    page.core.command({ action: 'toggleExpand' });
    page.core.openSettings();
    page.take();
    page.core.recordShortcut('toggleShortcut');
    assert.equal(page.state.recording, 'toggleShortcut');
    assert.equal(page.lastHitRect().isTyping, true, 'the arrows reach the page');

    page.core.command({ action: 'escape' });
    assert.equal(page.state.recording, null);
    assert.equal(page.state.screen, 'settings', 'the settings stay open');
    assert.equal(page.lastHitRect().isTyping, false);

    page.core.recordShortcut('unknownShortcut');
    assert.equal(page.state.recording, null);
    page.core.recordShortcut('callShortcut');
    page.core.changeSetting('callShortcut', '<Control><Alt>c');
    assert.deepEqual(page.take('settingsSet'), [{ type: 'settingsSet', key: 'callShortcut', value: '<Control><Alt>c' }]);
    page.core.command({ action: 'toggleExpand' });
    assert.equal(page.state.recording, null, 'closing the panel ends it');
  });
});
