// Shared behaviour of the page's dialogs: their close buttons.

/** @param {Document} doc */
export function mountDialogs(doc) {
  doc.addEventListener('click', (event) => {
    const button = /** @type {HTMLElement} */ (event.target).closest('[data-close]');
    button?.closest('dialog')?.close();
  });
}
