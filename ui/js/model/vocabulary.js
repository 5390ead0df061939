// The studio vocabulary as the image record uses it: sections, the comparison key of a typed
// text, which term it matches, and what the add box offers.

/**
 * @typedef {{id: string, field: string, name: string, aliases: string[], definition: string}} Term
 */

/** The record's tag fields in display order, with their section titles. */
export const RECORD_SECTIONS = Object.freeze(/** @type {[string, string][]} */ ([
  ['universes', 'Universe'], ['categories', 'Category'], ['productSlugs', 'Product / Project'],
  ['campaigns', 'Campaign'], ['phases', 'Phase'], ['deliverables', 'Deliverable kind'],
  ['programs', 'Program / Initiative'], ['expansions', 'Expansion / Variant'], ['components', 'Component'],
  ['gameModes', 'Game mode'], ['channels', 'Channel / Platform'], ['venues', 'Venue'],
  ['publications', 'Publication'], ['intents', 'Intent'], ['interviewees', 'Interviewee'], ['guests', 'Guest'],
  ['artists', 'Concept artists / art credits'], ['studios', 'Studios / collectives'], ['species', 'Species'],
  ['characters', 'Named characters'], ['environments', 'Environment'], ['locations', 'Named places'],
  ['objects', 'Objects / vehicles'], ['materials', 'Materials / substances'], ['fauna', 'Fauna / creatures'],
  ['flora', 'Flora / trees'], ['groups', 'Groups / organizations'], ['lore', 'Lore / terms'],
  ['colors', 'Color / palette'], ['styles', 'Visual style'], ['techniques', 'Technique / medium'],
  ['objectives', 'Objective / purpose'],
]));

export const RECORD_FIELDS = Object.freeze(RECORD_SECTIONS.map(([field]) => field));

/** @param {string} field */
export function sectionTitle(field) {
  const found = RECORD_SECTIONS.find(([f]) => f === field);
  return found ? found[1] : field;
}

/**
 * The comparison key of a text: NFKC, trimmed, runs of white space as one space, lower case.
 * @param {unknown} text
 */
export function termKey(text) {
  return String(text ?? '').normalize('NFKC').trim().replace(/\s+/gu, ' ').toLowerCase();
}

/** @param {Term} term */
function keysOf(term) {
  return [term.name, ...(Array.isArray(term.aliases) ? term.aliases : [])].map(termKey);
}

/**
 * The term a typed text matches among one field's terms: a name or alias with the same key;
 * otherwise the only term with a name or alias containing the key; otherwise none.
 * @param {Term[]} terms
 * @param {string} text
 * @returns {Term | null}
 */
export function matchTerm(terms, text) {
  const key = termKey(text);
  if (!key) return null;
  const exact = terms.find((t) => keysOf(t).includes(key));
  if (exact) return exact;
  const containing = terms.filter((t) => keysOf(t).some((k) => k.includes(key)));
  return containing.length === 1 ? containing[0] : null;
}

/**
 * The terms whose name or an alias contains the typed text (all when it is empty).
 * @param {Term[]} terms
 * @param {string} text
 */
export function narrowTerms(terms, text) {
  const key = termKey(text);
  if (!key) return terms;
  return terms.filter((t) => keysOf(t).some((k) => k.includes(key)));
}

/**
 * What the add box's button offers for the typed text.
 * @param {Term[]} terms the field's terms
 * @param {string} text
 * @returns {{label: string, disabled: boolean, term: Term | null}}
 */
export function addBoxOffer(terms, text) {
  const typed = String(text ?? '').trim();
  if (!typed) return { label: 'Add', disabled: true, term: null };
  const term = matchTerm(terms, typed);
  return term ? { label: `Add ${term.name}`, disabled: false, term }
    : { label: `Create “${typed}”`, disabled: false, term: null };
}

/** Names in the user's order, case and accents aside; one collator, built once, for every sort. */
const byName = new Intl.Collator(undefined, { sensitivity: 'base' });

/**
 * The vocabulary grouped by field, each field's terms sorted by name.
 * @param {Term[]} terms
 * @returns {Map<string, Term[]>}
 */
export function termsByField(terms) {
  /** @type {Map<string, Term[]>} */
  const map = new Map(RECORD_FIELDS.map((f) => [f, /** @type {Term[]} */ ([])]));
  for (const term of terms) map.get(term.field)?.push(term);
  for (const list of map.values()) list.sort((a, b) => byName.compare(a.name, b.name));
  return map;
}

/**
 * The section filter: which sections and terms stay visible for the filter text. A section
 * whose title matches shows all its terms; otherwise only terms whose name or aliases match.
 * @param {Map<string, Term[]>} byField
 * @param {string} text
 * @returns {Map<string, Set<string> | 'all'>} visible sections with their visible term ids
 */
export function filterSections(byField, text) {
  const key = termKey(text);
  /** @type {Map<string, Set<string> | 'all'>} */
  const visible = new Map();
  for (const [field, title] of RECORD_SECTIONS) {
    if (!key || termKey(title).includes(key)) {
      visible.set(field, 'all');
      continue;
    }
    const terms = (byField.get(field) || []).filter((t) => keysOf(t).some((k) => k.includes(key)));
    if (terms.length) visible.set(field, new Set(terms.map((t) => t.id)));
  }
  return visible;
}

/**
 * Term-form limits and the existing terms it lists for a typed name.
 */
export const TERM_LIMITS = Object.freeze({ name: 150, definitionMin: 3, definition: 1000, aliases: 1000, listed: 15 });

/**
 * Checks the term form; gives the message to show, or null when it may be saved.
 * @param {{name: string, definition: string, aliases: string}} form
 */
export function termFormProblem({ name, definition, aliases }) {
  const n = String(name).trim();
  const d = String(definition).trim();
  if (!n) return 'Enter the canonical name.';
  if (n.length > TERM_LIMITS.name) return `The canonical name can have at most ${TERM_LIMITS.name} characters.`;
  if (d.length < TERM_LIMITS.definitionMin || d.length > TERM_LIMITS.definition) {
    return `The definition needs ${TERM_LIMITS.definitionMin} to ${TERM_LIMITS.definition} characters.`;
  }
  if (String(aliases).length > TERM_LIMITS.aliases) return `Aliases can have at most ${TERM_LIMITS.aliases} characters.`;
  return null;
}

/**
 * Up to 15 terms of the field whose name or alias contains the typed name.
 * @param {Term[]} terms
 * @param {string} name
 */
export function existingTerms(terms, name) {
  const key = termKey(name);
  if (!key) return [];
  return terms.filter((t) => keysOf(t).some((k) => k.includes(key))).slice(0, TERM_LIMITS.listed);
}

/** How many names the editor offers for one typed name. */
export const NAME_SUGGESTIONS_MAX = 8;

/**
 * The name of a comma-separated list that the caret is in: where it starts and ends in the text,
 * and the name itself, trimmed.
 * @param {string} text
 * @param {number} caret
 * @returns {{start: number, end: number, name: string}}
 */
export function nameAtCaret(text, caret) {
  const start = text.lastIndexOf(',', caret - 1) + 1;
  const comma = text.indexOf(',', caret);
  const end = comma < 0 ? text.length : comma;
  return { start, end, name: text.slice(start, end).trim() };
}

/**
 * The terms offered for a typed name: those whose name or an alias contains it, names that start
 * with it first, without the names the list holds already.
 * @param {Term[]} terms the field's terms
 * @param {string} typed
 * @param {string[]} [taken] names the list holds already
 * @returns {Term[]}
 */
export function nameSuggestions(terms, typed, taken = []) {
  const key = termKey(typed);
  if (!key) return [];
  const held = new Set(taken.map(termKey));
  const found = narrowTerms(terms, typed).filter((t) => !held.has(termKey(t.name)));
  const starts = (/** @type {Term} */ t) => (keysOf(t).some((k) => k.startsWith(key)) ? 0 : 1);
  return found
    .map((term, at) => ({ term, at }))
    .sort((a, b) => starts(a.term) - starts(b.term) || a.at - b.at)
    .slice(0, NAME_SUGGESTIONS_MAX)
    .map(({ term }) => term);
}

/**
 * The list's text with the name at the caret replaced by a chosen one, and where the caret goes
 * (after the name and a following ", ", ready for the next).
 * @param {string} text
 * @param {number} caret
 * @param {string} chosen
 */
export function withChosenName(text, caret, chosen) {
  const { start, end } = nameAtCaret(text, caret);
  const before = text.slice(0, start).replace(/\s*$/u, start ? ' ' : '');
  const after = text.slice(end).replace(/^,?\s*/u, '');
  const head = `${before}${chosen}, `;
  return { text: `${head}${after}`, caret: head.length };
}

/**
 * The names of a comma-separated list that are no name or alias of the field's terms.
 * @param {Term[]} terms
 * @param {string} text
 */
export function namesNotInVocabulary(terms, text) {
  const known = new Set(terms.flatMap(keysOf));
  return String(text).split(',').map((s) => s.trim()).filter((name) => name && !known.has(termKey(name)));
}
