// The rules of the vocabulary and saved-search administration, apart from the page: what an entry
// reads as, which terms a merge may target, the limits of names, and the texts built from counts.

import { RECORD_SECTIONS, sectionTitle } from '../model/vocabulary.js';

export { localTime } from '../model/format.js';

/** @typedef {import('../model/vocabulary.js').Term} Term */

export const CANONICAL_NAME_MAX = 150;
export const SAVED_SEARCH_NAME_MAX = 100;

export const VOCABULARY_INTRO = 'Names and aliases point to one canonical concept. Rename keeps the old name as an alias; '
  + 'Merge consolidates synonyms. Every affected image is audited. Conflicting later edits prevent unsafe undo.';
export const VOCABULARY_READ_ONLY = 'Library stewards manage canonical names and merges.';
export const SAVED_SEARCHES_INTRO = 'Renaming keeps a search’s filters. Deleted searches stay recoverable here.';
export const SAVED_SEARCHES_READ_ONLY = 'Library stewards manage shared saved searches. You can create a new search from the library.';

/** "Species · Dragon": the field's label and the term's name. @param {Term} term */
export function termLabel(term) {
  return `${sectionTitle(term.field)} · ${term.name}`;
}

/** Every term in the record's field order, then by name. @param {Term[]} terms */
export function entryOrder(terms) {
  const order = new Map(RECORD_SECTIONS.map(([field], i) => [field, i]));
  const rank = (/** @type {Term} */ t) => order.get(t.field) ?? RECORD_SECTIONS.length;
  return [...terms].sort((a, b) => rank(a) - rank(b) || a.field.localeCompare(b.field) || a.name.localeCompare(b.name));
}

/**
 * The terms a term may merge into: the others of its own field.
 * @param {Term[]} terms
 * @param {Term} term
 */
export function mergeTargets(terms, term) {
  return entryOrder(terms.filter((t) => t.field === term.field && t.id !== term.id));
}

/** The definition line of an entry. @param {Term} term */
export function definitionText(term) {
  const aliases = term.aliases.filter(Boolean);
  return (term.definition || 'No definition yet') + (aliases.length ? ` · Aliases: ${aliases.join(', ')}` : '');
}

/**
 * What is wrong with a new canonical name, or ''.
 * @param {string} name
 * @param {Term} term the term being renamed
 */
export function renameProblem(name, term) {
  const text = name.trim();
  if (!text) return 'Enter the canonical name.';
  if (text.length > CANONICAL_NAME_MAX) return `The canonical name can have at most ${CANONICAL_NAME_MAX} characters.`;
  if (text === term.name) return 'Enter a name other than the current one.';
  return '';
}

/** What is wrong with a saved search's name, or ''. @param {string} name */
export function savedSearchNameProblem(name) {
  const text = name.trim();
  if (!text) return 'Enter a name for the saved search.';
  if (text.length > SAVED_SEARCH_NAME_MAX) return `A saved search's name can have at most ${SAVED_SEARCH_NAME_MAX} characters.`;
  return '';
}

/** @param {number} count */
export function usageText(count) {
  return `This entry is linked to ${count} images. A catalog snapshot is taken before applying the change.`;
}

/** @param {number} affected */
export function updatedText(affected) {
  return `Vocabulary updated on ${affected} images. Undo is available in recent changes.`;
}

