// The signed-in user: who it is, switching in a studio without sign-in, and signing out. What
// the user's role may see follows from `can` (roles.js), recomputed when the user is known.

import { EVENTS } from '../core/events.js';
import { ApiError } from '../core/api.js';

/**
 * @param {HTMLElement} root the user block of the sidebar
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../vault/vault.js').Vault} deps.vault
 * @param {import('../core/toast.js').Toast} deps.toast
 * @param {HTMLElement} deps.workspaceTag
 * @param {(url: string) => void} deps.navigate leaves the page
 * @param {() => void} deps.reload loads the page afresh
 */
export function mountUser(root, { store, vault, toast, workspaceTag, navigate, reload }) {
  const line = /** @type {HTMLElement} */ (root.querySelector('.user-line'));
  const pickerLabel = /** @type {HTMLElement} */ (root.querySelector('.user-picker'));
  const picker = /** @type {HTMLSelectElement} */ (root.querySelector('.user-picker select'));
  const signOut = /** @type {HTMLButtonElement} */ (root.querySelector('.sign-out'));

  function render() {
    const { user, users, studio } = store.state;
    line.textContent = user ? (user.role ? `${user.name} · ${user.role}` : user.name) : 'No user';
    const signIn = !!studio && studio.enabled !== false && studio.enabled !== undefined;
    workspaceTag.textContent = signIn ? 'STUDIO' : 'LOCAL';
    signOut.hidden = !signIn;
    const names = users.map((u) => u.name).filter(Boolean);
    const offerPicker = !!studio && studio.enabled === false && names.length > 1;
    pickerLabel.hidden = !offerPicker;
    if (offerPicker) {
      picker.replaceChildren(...names.map((name) => new Option(name, name, false, name === user?.name)));
      picker.dataset.current = user?.name || '';
    }
  }

  picker.addEventListener('change', async () => {
    const name = picker.value;
    picker.disabled = true;
    try {
      await vault.switchUser(name);
      reload();
    } catch (err) {
      picker.value = picker.dataset.current || '';
      picker.disabled = false;
      // The server's own reason when it gave one; otherwise the plain sentence.
      const reason = err instanceof ApiError && typeof err.body?.error === 'string' ? err.body.error : '';
      toast(reason || 'Could not switch user.', true);
    }
  });

  signOut.addEventListener('click', async () => {
    try {
      await vault.logout();
    } catch {
      // Signing out ends at the sign-in page either way.
    }
    navigate('/login');
  });

  store.on('change:user', render);
  store.on('change:studio', render);

  /** Reads the signed-in user. */
  async function load() {
    try {
      const me = await vault.me();
      store.set({ users: me.users, studio: me.studio, user: me.user });
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
      store.emit(EVENTS.userFailed, /** @type {Error} */ (err));
    }
    render();
  }

  render();
  return { load };
}
