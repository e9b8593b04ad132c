// The page's side of the channel to the app: messages go out through the
// WebKit handler "razodHost"; commands and signals come in as calls of the
// window functions below. In a plain browser there is no handler and posts
// are dropped quietly.

// Every message type the app understands ("type" of a posted message).
export const MESSAGE = Object.freeze({
  hitRect: 'hitRect',
  rosterLoaded: 'rosterLoaded',
  audioStart: 'audioStart',
  audioPlay: 'audioPlay',
  audioStopPlayback: 'audioStopPlayback',
  audioSetMuted: 'audioSetMuted',
  audioStop: 'audioStop',
  focusInput: 'focusInput',
  cursor: 'cursor',
  keyWindow: 'keyWindow',
  startDictation: 'startDictation',
  elevenKeySave: 'elevenKeySave',
  elevenKeyRemove: 'elevenKeyRemove',
  elevenToken: 'elevenToken',
  settingsGet: 'settingsGet',
  settingsSet: 'settingsSet',
  updateCheck: 'updateCheck',
  updateDownload: 'updateDownload',
  updateInstall: 'updateInstall',
  openLoginItems: 'openLoginItems',
  shareUsage: 'shareUsage',
  quitApp: 'quitApp',
  captureRegion: 'captureRegion',
});

// Every command the app sends to window.__razodCommand ("action").
export const COMMAND = Object.freeze({
  toggleExpand: 'toggleExpand',
  toggleVoiceCall: 'toggleVoiceCall',
  prevBot: 'prevBot',
  nextBot: 'nextBot',
  escape: 'escape',
  openPicker: 'openPicker',
  selectBot: 'selectBot',
  setRazodGeometry: 'setRazodGeometry',
  focusInput: 'focusInput',
  elevenKey: 'elevenKey',
  elevenToken: 'elevenToken',
  settings: 'settings',
  usageShared: 'usageShared',
  attachPasted: 'attachPasted',
  screenshotTaken: 'screenshotTaken',
  screenshotCancelled: 'screenshotCancelled',
  update: 'update',
});

export function createBridge(win) {
  const handler = () => win.webkit?.messageHandlers?.razodHost;
  return {
    hasHost: Boolean(handler()),
    post(message) {
      try {
        handler()?.postMessage(message);
      } catch {
        // The app is going away; nothing to do.
      }
    },
  };
}

export function installEntryPoints(win, core, view) {
  win.__razodCommand = (command) => core.command(command);
  win.__onNativeMicFrame = (base64, level) => core.micFrame(base64, level);
  win.__onNativeSpeakerEnergy = (level) => core.speakerEnergy(level);
  win.__onNativeSpeechEnded = () => core.speechEnded();
  win.__onNativeCursorMove = (x, y) => view.cursorMove(x, y);
  win.__onCollapsedPointer = (x, y) => core.collapsedPointer(x, y);
}
