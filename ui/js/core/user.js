// The signed-in user: who it is, switching in a studio without sign-in, signing out, and which
// parts of the page the user's role may see.

/** @typedef {import('./store.js').User} User */

/**
 * Reads "/api/me", which is either {user, users, studio} or the user itself.
 * @param {any} answer
 */
export function readMe(answer) {
  const wrapped = answer && typeof answer === 'object' && answer.user && typeof answer.user === 'object';
  const raw = wrapped ? answer.user : answer;
  /** @type {User | null} */
  const user = raw && typeof raw === 'object'
    ? { id: String(raw.id ?? raw.name ?? ''), name: String(raw.name ?? ''), role: String(raw.role ?? '') }
    : null;
  const users = wrapped && Array.isArray(answer.users) ? answer.users : Array.isArray(raw?.users) ? raw.users : [];
  const studio = (wrapped ? answer.studio : raw?.studio) || null;
  return {
    user,
    users: users.map((/** @type {any} */ u) => (typeof u === 'string' ? { id: u, name: u, role: '' }
      : { id: String(u.id ?? u.name), name: String(u.name ?? u.id), role: String(u.role ?? '') })),
    studio: studio && typeof studio === 'object' ? studio : null,
  };
}

/**
 * Shows or hides every element that names roles: `data-roles` (only those roles see it) and
 * `data-hide-roles` (those roles do not). Groups marked `data-role-group` show while any entry shows.
 * @param {ParentNode} root
 * @param {string | null} role
 */
export function applyRoleVisibility(root, role) {
  for (const el of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('[data-roles]'))) {
    el.hidden = !role || !(el.dataset.roles || '').split(/\s+/).includes(role);
  }
  for (const el of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('[data-hide-roles]'))) {
    el.hidden = !!role && (el.dataset.hideRoles || '').split(/\s+/).includes(role);
  }
  for (const group of /** @type {NodeListOf<HTMLElement>} */ (root.querySelectorAll('[data-role-group]'))) {
    const entries = [...group.querySelectorAll('[data-roles], [data-hide-roles]')];
    group.hidden = !entries.some((el) => !(/** @type {HTMLElement} */ (el).hidden));
  }
}

/**
 * @param {HTMLElement} root the user block of the sidebar
 * @param {object} deps
 * @param {import('./store.js').Store} deps.store
 * @param {import('./api.js').Api} deps.api
 * @param {import('./toast.js').Toast} deps.toast
 * @param {HTMLElement} deps.page the element whose role-marked descendants follow the role
 * @param {HTMLElement} deps.workspaceTag
 * @param {(url: string) => void} [deps.navigate]
 * @param {() => void} [deps.reload]
 */
export function mountUser(root, { store, api, toast, page, workspaceTag,
  navigate = (url) => location.assign(url), reload = () => location.reload() }) {
  const line = /** @type {HTMLElement} */ (root.querySelector('.user-line'));
  const pickerLabel = /** @type {HTMLElement} */ (root.querySelector('.user-picker'));
  const picker = /** @type {HTMLSelectElement} */ (root.querySelector('.user-picker select'));
  const signOut = /** @type {HTMLButtonElement} */ (root.querySelector('.sign-out'));
  applyRoleVisibility(page, null);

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
    applyRoleVisibility(page, user?.role || null);
  }

  picker.addEventListener('change', async () => {
    const name = picker.value;
    picker.disabled = true;
    try {
      await api('/api/me', { name });
      reload();
    } catch (err) {
      picker.value = picker.dataset.current || '';
      picker.disabled = false;
      toast(/** @type {Error} */ (err).message || 'Could not switch user.', true);
    }
  });

  signOut.addEventListener('click', async () => {
    try {
      await api('/api/logout', {});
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
      const me = readMe(await api('/api/me'));
      store.set({ users: me.users, studio: me.studio, user: me.user });
    } catch (err) {
      toast(/** @type {Error} */ (err).message, true);
      store.emit('user-failed', err);
    }
    render();
  }

  render();
  return { load };
}
