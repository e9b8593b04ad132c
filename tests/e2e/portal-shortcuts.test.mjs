// The toggle and voice-call shortcuts in a Wayland session, where X grabs
// see keys only while an X11 window has the focus. The application runs on
// an X server as through XWayland, with the environment of a Wayland
// session, a session bus of the test's own and a notification service on
// it; first with a desktop portal with global shortcuts of the test's own,
// then without one.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bootstrapStatus, launchWithPuppet, orderPuppet as order, puppetEvents as events, sleep, startNotificationService,
  startPortal, startSessionBus, startX, waitFor, x,
} from './harness.mjs';

const WAYLAND = { WAYLAND_DISPLAY: 'quorin-wayland-test', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: '' };
let display;

const count = async (action) => (await events('command')).filter((e) => e.detail.action === action).length;
const settingsAnswers = async () => (await events('command')).filter((e) => e.detail.action === 'settings');
const lastSettings = async () => (await settingsAnswers()).at(-1)?.detail.data;
const waylandNotice = (notices) => waitFor(() => notices.find((n) => n.summary === 'Quorin runs through XWayland'),
  10000, 'the Wayland notice');

async function start(portalKeys) {
  const bus = await startSessionBus();
  const { notices } = await startNotificationService(bus);
  const portal = portalKeys && await startPortal(bus, portalKeys);
  const app = await launchWithPuppet(display, { ...WAYLAND, DBUS_SESSION_BUS_ADDRESS: bus });
  // The page reports itself as a page does once it is up.
  await order('post', { type: 'hitRect', x: 144, y: 0, width: 212, height: 56, isOpen: false });
  return { notices, portal, app };
}

async function settingsAfter(message) {
  const seen = (await settingsAnswers()).length;
  await order('post', message);
  await waitFor(async () => (await settingsAnswers()).length > seen, 8000, 'the settings answer');
  return lastSettings();
}

async function quit(app) {
  app.kill('SIGTERM');
  await app.exit();
  await waitFor(async () => (await bootstrapStatus()) === null, 5000, 'the port to close');
}

before(async () => {
  display = await startX();
});

test('with the portal, the desktop keeps the shortcuts: its keys are shown and its presses act', async () => {
  // The user gave the toggle Meta+Space in the desktop's settings.
  const { notices, portal, app } = await start({ toggle: 'Meta+Space' });
  await waitFor(() => portal.calls.some((c) => c.call === 'ListShortcuts'), 10000, 'the shortcuts to be bound');
  assert.deepEqual(portal.calls.map((c) => c.call), ['Register', 'CreateSession', 'BindShortcuts', 'ListShortcuts']);
  assert.equal(portal.calls[0].appId, 'app.quorin.razod');
  assert.deepEqual(portal.calls[2].shortcuts, [
    { id: 'toggle', description: 'Open or close Quorin', preferred_trigger: 'ALT+space' },
    { id: 'voice-call', description: 'Start or end a voice call in Quorin', preferred_trigger: 'CTRL+SHIFT+g' },
  ]);

  const toggles = await count('toggleExpand');
  await portal.act('activate toggle');
  await waitFor(async () => (await count('toggleExpand')) === toggles + 1, 8000, 'the portal\'s toggle');
  const calls = await count('toggleVoiceCall');
  await portal.act('activate voice-call');
  await waitFor(async () => (await count('toggleVoiceCall')) === calls + 1, 8000, 'the portal\'s voice call');
  // Alt+Space is the desktop's to give: the application grabs nothing.
  x(display, 'xdotool', 'key', 'alt+space');
  await sleep(500);
  assert.equal(await count('toggleExpand'), toggles + 1);

  let settings = await settingsAfter({ type: 'settingsGet' });
  assert.equal(settings.toggleShortcutLabel, 'Meta+Space');
  assert.equal(settings.callShortcutLabel, 'CTRL+SHIFT+g');
  assert.equal(settings.shortcutsByDesktop, true);
  assert.match(settings.shortcutNotice, /the desktop’s own shortcut settings/);
  settings = await settingsAfter({ type: 'settingsSet', key: 'toggleShortcut', value: '<Control><Alt>k' });
  assert.match(settings.note, /^The desktop keeps Quorin’s shortcuts/);

  // A key changed in the desktop's settings shows at once.
  await portal.act('change toggle Meta+K');
  await waitFor(async () => (await lastSettings()).toggleShortcutLabel === 'Meta+K', 8000, 'the new key in the settings');

  const notice = await waylandNotice(notices);
  assert.match(notice.body, /Its shortcuts work in every application/);
  assert.doesNotMatch(notice.body, /--toggle/);
  assert.equal(notices.length, 1, 'nothing else to tell');
  await quit(app);
});

test('without the portal, the application grabs its keys itself and the notice names the command to bind', async () => {
  const { notices, app } = await start(null);
  const toggles = await count('toggleExpand');
  x(display, 'xdotool', 'key', 'alt+space');
  await waitFor(async () => (await count('toggleExpand')) === toggles + 1, 8000, 'Alt+Space to toggle the panel');

  const settings = await settingsAfter({ type: 'settingsGet' });
  assert.equal(settings.toggleShortcutLabel, 'Alt+Space');
  assert.equal(settings.shortcutsByDesktop, false);
  const notice = await waylandNotice(notices);
  assert.match(notice.body, /its keys do not open it/);
  assert.match(notice.body, /\/Contents\/MacOS\/Quorin'? --toggle$/);
  assert.match(app.output, /desktop shortcuts: the desktop portal offers no global shortcuts/);
  await quit(app);
});
