import { underWindowManager } from './window-manager.mjs';

// Openbox alone: no compositor, so nothing of the panel may show but the page.
underWindowManager({ compositor: false });
