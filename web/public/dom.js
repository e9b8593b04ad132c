// A few DOM helpers: element creation and keyed list updates.

// h('button', { class: 'x', onclick }, child, ...): properties starting with
// "on" become listeners, "text" the text, everything else an attribute
// (true as an empty one; false, null and undefined leave it out).
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
    else if (key === 'class') el.className = value;
    else if (key === 'text') el.textContent = value;
    else el.setAttribute(key, value === true ? '' : value);
  }
  el.append(...children.flat().filter((c) => c !== null && c !== undefined && c !== false));
  return el;
}

// Makes `parent`'s children match `items` by key, creating each missing
// element once and calling `update` on every element with its item.
export function syncList(parent, items, keyOf, create, update) {
  const existing = new Map([...parent.children].map((el) => [el.dataset.key, el]));
  let before = parent.firstElementChild;
  for (const item of items) {
    const key = String(keyOf(item));
    let el = existing.get(key);
    if (el) existing.delete(key);
    else {
      el = create(item);
      el.dataset.key = key;
    }
    update(el, item);
    if (el !== before) parent.insertBefore(el, before);
    else before = before.nextElementSibling;
  }
  for (const el of existing.values()) el.remove();
}

export function setText(el, value) {
  if (el.textContent !== value) el.textContent = value;
}

export function initials(name) {
  return [...name.trim()][0]?.toUpperCase() ?? '?';
}
