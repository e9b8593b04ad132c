// The page's side of the channel to the app: messages go out through the
// WebKit handler "razodHost"; commands and signals come in as calls of the
// window functions below. In a plain browser there is no handler and posts
// are dropped quietly.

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
