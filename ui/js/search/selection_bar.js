// The selection toolbar: select all loaded, the count of selected assets, and the actions that
// need a selection. Each action is a command owned by its feature; its button shows only once
// that feature is there (see commands.js) and the user may use it.

export const EDIT_LIMIT = 500;
export const EDIT_LIMIT_TITLE = 'Select up to 500 images per atomic edit.';

/**
 * Which selection actions are enabled for a number of selected assets.
 * @param {number} count
 * @param {boolean} mayEdit whether the user's role may edit
 */
export function selectionActions(count, mayEdit) {
  return {
    edit: count >= 1 && count <= EDIT_LIMIT && mayEdit,
    compare: count >= 2 && count <= 4,
    basket: count >= 1,
  };
}

/**
 * @param {object} parts
 * @param {HTMLButtonElement} parts.selectLoaded
 * @param {HTMLElement} parts.count the count of selected assets
 * @param {HTMLButtonElement} parts.edit
 * @param {HTMLButtonElement} parts.compare
 * @param {HTMLButtonElement} parts.basket
 * @param {object} deps
 * @param {import('../core/store.js').Store} deps.store
 * @param {import('../core/selection.js').Selection} deps.selection
 * @param {import('../core/roles.js').Can} deps.can
 * @param {import('../core/events.js').Commands} deps.commands
 */
export function mountSelection({ selectLoaded, count, edit, compare, basket }, { store, selection, can, commands }) {

  function render() {
    const n = store.state.selection.length;
    selectLoaded.textContent = selection.allLoaded() ? 'Clear selection' : 'Select loaded';
    const actions = selectionActions(n, can('edit'));
    edit.disabled = !actions.edit;
    edit.title = n > EDIT_LIMIT ? EDIT_LIMIT_TITLE : '';
    compare.disabled = !actions.compare;
    basket.disabled = !actions.basket;
    count.textContent = n ? `${n.toLocaleString('en-US')} selected` : '';
    count.hidden = !n;
  }

  selectLoaded.addEventListener('click', () => {
    if (selection.allLoaded()) selection.clear();
    else selection.selectLoaded();
  });
  edit.addEventListener('click', () => commands.editSelection([...store.state.selection]));
  compare.addEventListener('click', () => commands.compareSelection([...store.state.selection]));
  basket.addEventListener('click', () => commands.addToBasket([...store.state.selection]));

  store.on('change:selection', render);
  store.on('change:assets', render);
  store.on('change:user', render);
  render();
}
