// Where the page's interactive parts sit in the 500 × 500 panel, in the
// panel's own points (origin top-left, y downwards): what "hitRect" reports.

const PAGE_SIZE = 500;
const PANEL_RECT = { x: 20, y: 0, width: 460, height: 470 };
const POUCH_MIN = { width: 212, height: 56 };
const PEEK_WIDTH = 320;
const PEEK_EXTRA_HEIGHT = 50;

// The pouch around the notch: a little wider than the notch, and with a
// hardware notch tall enough to show its row below the camera housing.
export function pouchSize({ razodWidth, razodHeight, hasHardwareRazod }) {
  const width = Math.min(360, Math.max(POUCH_MIN.width, Math.round(razodWidth) + 24));
  const notchHeight = hasHardwareRazod ? Math.round(razodHeight) : 0;
  const height = hasHardwareRazod ? Math.max(POUCH_MIN.height, notchHeight + 40) : POUCH_MIN.height;
  return { width, height, notchHeight };
}

export function interactiveRect({ open, peek, geometry }) {
  if (open) return { ...PANEL_RECT };
  const pouch = pouchSize(geometry);
  const width = peek ? Math.max(pouch.width, PEEK_WIDTH) : pouch.width;
  const height = pouch.height + (peek ? PEEK_EXTRA_HEIGHT : 0);
  return { x: Math.round((PAGE_SIZE - width) / 2), y: 0, width, height };
}
