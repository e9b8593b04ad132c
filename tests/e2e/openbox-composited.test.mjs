import { underWindowManager } from './window-manager.mjs';

// Openbox with xcompmgr: a compositing desktop, transparency shown as such.
underWindowManager({ compositor: true });
