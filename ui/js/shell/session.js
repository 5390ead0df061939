// Session activity: tells a signed-in studio that the user is still here, at most once a minute.

export const ACTIVITY_INTERVAL_MS = 60000;

/**
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {Document} [deps.document]
 * @param {() => number} [deps.now]
 */
export function mountSessionActivity({ store, vault, document: doc = document, now = Date.now }) {
  let last = -Infinity;
  function activity() {
    const studio = store.state.studio;
    if (!store.state.user || !studio || !studio.enabled || doc.visibilityState !== 'visible') return;
    const at = now();
    if (at - last < ACTIVITY_INTERVAL_MS) return;
    last = at;
    vault.sessionActivity().catch(() => {});
  }
  for (const type of ['pointerdown', 'keydown', 'touchstart', 'wheel']) {
    doc.addEventListener(type, activity, { capture: true, passive: true });
  }
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'visible') activity();
  });
}
