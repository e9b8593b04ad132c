// A key press in the page as a GTK accelerator ("<Control><Alt>k"), for the
// shortcut the user records in the settings. Keys are named as X and GTK
// name their symbols; the native side checks and takes the combination.

const BY_KEY = {
  ' ': 'space', Enter: 'Return', Tab: 'Tab', Home: 'Home', End: 'End', PageUp: 'Page_Up', PageDown: 'Page_Down',
  Insert: 'Insert', Delete: 'Delete', ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down',
  Pause: 'Pause', Print: 'Print',
};
const BY_CODE = {
  Space: 'space', Backquote: 'grave', Minus: 'minus', Equal: 'equal', BracketLeft: 'bracketleft',
  BracketRight: 'bracketright', Backslash: 'backslash', Semicolon: 'semicolon', Quote: 'apostrophe',
  Comma: 'comma', Period: 'period', Slash: 'slash',
};
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'Super', 'Hyper', 'OS', 'CapsLock', 'NumLock']);

// The key's symbol name, or '' for a press that names no key of its own.
function keyName(event) {
  const { key = '', code = '' } = event;
  if (MODIFIER_KEYS.has(key)) return '';
  if (/^[A-Za-z0-9]$/.test(key)) return key.toLowerCase();
  if (/^F([1-9]|[1-2][0-9]|3[0-5])$/.test(key)) return key;
  if (BY_KEY[key]) return BY_KEY[key];
  // Shifted digits and punctuation: the key under the finger.
  const digit = code.match(/^Digit([0-9])$/);
  if (digit) return digit[1];
  const letter = code.match(/^Key([A-Z])$/);
  if (letter) return letter[1].toLowerCase();
  return BY_CODE[code] ?? '';
}

// What a press means while a shortcut is being recorded: { cancel } for
// Escape, { accelerator: '' } for Backspace (no shortcut), { accelerator }
// for a key with its modifiers, or null for a modifier pressed alone.
export function recordedShortcut(event) {
  const plain = !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
  if (plain && event.key === 'Escape') return { cancel: true };
  if (plain && event.key === 'Backspace') return { accelerator: '' };
  const name = keyName(event);
  if (!name) return null;
  const modifiers = [[event.ctrlKey, '<Control>'], [event.metaKey, '<Super>'], [event.altKey, '<Alt>'], [event.shiftKey, '<Shift>']]
    .filter(([held]) => held).map(([, text]) => text).join('');
  return { accelerator: modifiers + name };
}
