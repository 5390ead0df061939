// Page-wide keys: "/" to search, Escape to close the inspector, arrows to step through assets.

/** Whether an element takes typing or list keys itself. @param {Element | null} el */
export function isTextTarget(el) {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) {
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file'].includes(el.type);
  }
  const role = el.getAttribute('role');
  return /** @type {HTMLElement} */ (el).isContentEditable || role === 'listbox' || role === 'textbox' || role === 'combobox';
}

/**
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {HTMLInputElement} deps.searchInput
 * @param {HTMLElement} deps.inspector
 * @param {Document} [deps.document]
 */
export function mountKeyboard({ store, searchInput, inspector, document: doc = document }) {
  const dialogOpen = () => !!doc.querySelector('dialog[open]');
  doc.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
    const active = doc.activeElement;
    if (event.key === '/' && !isTextTarget(active)) {
      event.preventDefault();
      searchInput.focus();
      searchInput.select();
      return;
    }
    if (event.key === 'Escape' && !inspector.hidden && !dialogOpen()) {
      store.emit('inspector-close', { history: 'push' });
      return;
    }
    if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && !inspector.hidden && !dialogOpen()
      && !isTextTarget(active)) {
      event.preventDefault();
      store.emit('inspect-step', event.key === 'ArrowLeft' ? -1 : 1);
    }
  });
}
