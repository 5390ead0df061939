// Small DOM helpers every feature uses: an element builder that sets text and attributes only
// (server text never becomes markup), and a re-render that keeps the keyboard focus in place.

/**
 * @typedef {object} Props
 * @property {string} [className]
 * @property {string} [text] text content
 * @property {string} [type] for buttons and inputs
 * @property {boolean} [hidden]
 * @property {Record<string, string>} [attrs] attributes, as given
 * @property {Record<string, string>} [data] data attributes (camelCase keys)
 * @property {Record<string, EventListener>} [on] event listeners
 * @property {string} [focusKey] the key that finds this element again after a re-render
 */

/**
 * Builds an element. Children are nodes or texts; null and false are skipped.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {Document} doc
 * @param {K} tag
 * @param {Props} [props]
 * @param {...(Node | string | null | undefined | false)} children
 * @returns {HTMLElementTagNameMap[K]}
 */
export function el(doc, tag, props = {}, ...children) {
  const node = doc.createElement(tag);
  if (props.className) node.className = props.className;
  if (props.type) node.setAttribute('type', props.type);
  if (props.hidden) node.hidden = true;
  for (const [name, value] of Object.entries(props.attrs || {})) node.setAttribute(name, value);
  for (const [name, value] of Object.entries(props.data || {})) node.dataset[name] = value;
  if (props.focusKey !== undefined) node.dataset.focusKey = props.focusKey;
  for (const [type, listener] of Object.entries(props.on || {})) node.addEventListener(type, listener);
  if (props.text !== undefined) node.textContent = props.text;
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child);
  }
  return node;
}

/**
 * Replaces the children of `root`; when the focus was on an element inside it with a
 * `data-focus-key`, the new element with the same key gets the focus back (with its caret).
 * @param {HTMLElement} root
 * @param {Node[]} nodes
 */
export function rerender(root, nodes) {
  const doc = root.ownerDocument;
  const active = doc.activeElement;
  const key = active instanceof HTMLElement && root.contains(active) ? active.dataset.focusKey : undefined;
  const caret = active instanceof HTMLInputElement && isTextInput(active)
    ? [active.selectionStart, active.selectionEnd] : null;
  root.replaceChildren(...nodes);
  if (key === undefined) return;
  const again = /** @type {HTMLElement[]} */ ([...root.querySelectorAll('[data-focus-key]')])
    .find((node) => node.dataset.focusKey === key);
  if (!again) return;
  again.focus();
  if (caret && again instanceof HTMLInputElement && isTextInput(again)) {
    again.setSelectionRange(caret[0], caret[1]);
  }
}

/** @param {HTMLInputElement} input */
function isTextInput(input) {
  return ['text', 'search', 'url', 'email', 'tel', 'password'].includes(input.type);
}
