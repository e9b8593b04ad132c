// Starts the page: the bridge to the app, the local server's API, the core
// and the view, then the entry points the app calls.

import { createBridge, installEntryPoints } from './bridge.js';
import { createApi } from './api.js';
import { createCore } from './core.js';
import { createSounds } from './sounds.js';
import { mountView } from './view.js';

const bridge = createBridge(window);
const api = createApi({ fetch: window.fetch.bind(window), token: () => window.__ZARVO_RAZOD_AUTH_TOKEN });
let core = null;
const sounds = createSounds(() => core?.state.settings?.sounds === true, window.AudioContext);
core = createCore({ post: bridge.post, api, sounds, hasHost: bridge.hasHost });
const view = mountView(document, core);
installEntryPoints(window, core, view);
core.start();
