// The selection toolbar: select all loaded, and the actions that need a selection.

export const EDIT_LIMIT = 500;
export const EDIT_LIMIT_TITLE = 'Select up to 500 images per atomic edit.';

/**
 * Which selection actions are enabled for a number of selected assets.
 * @param {number} count
 * @param {string | null} role
 */
export function selectionActions(count, role) {
  return {
    edit: count >= 1 && count <= EDIT_LIMIT && role !== 'viewer',
    compare: count >= 2 && count <= 4,
    basket: count >= 1,
  };
}

/**
 * @param {object} parts
 * @param {HTMLButtonElement} parts.selectLoaded
 * @param {HTMLButtonElement} parts.edit
 * @param {HTMLButtonElement} parts.compare
 * @param {HTMLButtonElement} parts.basket
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 */
export function mountSelection({ selectLoaded, edit, compare, basket }, { store }) {
  function render() {
    const { selection, assets, user } = store.state;
    const all = assets.length > 0 && assets.every((a) => selection.includes(String(a.id)));
    selectLoaded.textContent = all ? 'Clear selection' : 'Select loaded';
    const actions = selectionActions(selection.length, user?.role || null);
    edit.disabled = !actions.edit;
    edit.title = selection.length > EDIT_LIMIT ? EDIT_LIMIT_TITLE : '';
    compare.disabled = !actions.compare;
    basket.disabled = !actions.basket;
    const n = selection.length;
    edit.textContent = n ? `Edit selected (${n})` : 'Edit selected';
  }

  selectLoaded.addEventListener('click', () => {
    const { selection, assets } = store.state;
    const all = assets.length > 0 && assets.every((a) => selection.includes(String(a.id)));
    store.set({ selection: all ? [] : assets.map((a) => String(a.id)) });
  });
  edit.addEventListener('click', () => store.emit('edit-selected', [...store.state.selection]));
  compare.addEventListener('click', () => store.emit('compare-selected', [...store.state.selection]));
  basket.addEventListener('click', () => store.emit('basket-add', [...store.state.selection]));

  store.on('change:selection', render);
  store.on('change:assets', render);
  store.on('change:user', render);
  render();
}
