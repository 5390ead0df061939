// Arrow-key movement among a group's items (menus, tab lists, option lists): the next or
// previous item with wrap-around, Home for the first and End for the last.

/** Keys that move, by orientation. */
const KEYS = Object.freeze({
  vertical: { next: 'ArrowDown', previous: 'ArrowUp' },
  horizontal: { next: 'ArrowRight', previous: 'ArrowLeft' },
});

/**
 * The item a key leads to from `current`, or null when the key does not move.
 * @template T
 * @param {T[]} items the items that can take focus, in order
 * @param {T | null} current
 * @param {string} key
 * @param {'vertical' | 'horizontal'} orientation
 * @returns {T | null}
 */
export function rovingTarget(items, current, key, orientation) {
  if (!items.length) return null;
  const keys = KEYS[orientation];
  const at = current === null ? -1 : items.indexOf(current);
  if (key === 'Home') return items[0];
  if (key === 'End') return items[items.length - 1];
  if (key === keys.next) return items[(at + 1) % items.length];
  if (key === keys.previous) return items[at <= 0 ? items.length - 1 : at - 1];
  return null;
}

/** Whether an element is shown (not hidden by itself or an ancestor). @param {HTMLElement} el */
export function shown(el) {
  return !el.closest('[hidden]') && !(el instanceof HTMLButtonElement && el.disabled);
}
