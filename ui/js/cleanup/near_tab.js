// Near duplicates: pairs of records whose pictures look alike, the reviewers' decisions on them,
// the overlay comparison, and for administrators the retirement of one variant into recovery.

import { el } from '../core/dom.js';
import { createPreviewPicture } from '../previews/picture.js';
import { decisionLabel, NEAR_PAGE } from './rules.js';
import { overlayCompare } from './overlay_compare.js';
import { press } from './button_request.js';
import { formatBytes } from '../model/format.js';

export const DECISION_SAVED = 'Comparison saved. Both source files retained.';
export const RETIRE_QUEUED = 'Variant retirement queued. Its bytes remain recoverable.';
export const RETIRE_ACKNOWLEDGEMENT = 'I checked the actual source files and project links and chose this specific variant to retire.';

export const RETIRE_SELECTED = 'Move to recoverable storage';
export const RETIRE_KEEPER = 'Retain in its working folder';

/**
 * The server's distance as the review names it, followed by what it means in words: the distance
 * is how many of the 64 points of the pictures' visual fingerprints differ.
 * @param {number} distance
 */
export function likeness(distance) {
  const words = distance === 0 ? 'same-looking pictures' : distance <= 4 ? 'nearly identical pictures'
    : distance <= 10 ? 'very similar pictures' : 'similar pictures';
  return `Visual hash distance: ${distance} / 64 · ${words}`;
}

/** @type {[import('../vault/vault_duplicates.js').NearDecision, string][]} */
const DECISIONS = [['a', 'Prefer left'], ['b', 'Prefer right'], ['both', 'Keep both'], ['different', 'Different artworks']];

/**
 * @param {HTMLElement} panel
 * @param {import('./duplicates.js').TabContext} ctx
 * @returns {import('./duplicates.js').Tab}
 */
export function mountNearTab(panel, ctx) {
  const { doc, vault, can, state } = ctx;
  const s = state.near;
  let live = true;
  let sequence = 0;

  const progress = el(doc, 'p', { className: 'dup-progress', attrs: { 'aria-live': 'polite' } });
  const reviewed = el(doc, 'input', { type: 'checkbox' });
  reviewed.checked = s.reviewed;
  reviewed.addEventListener('change', () => { s.reviewed = reviewed.checked; s.offset = 0; load(); });
  const list = el(doc, 'div', { className: 'dup-list' });
  const previous = el(doc, 'button', { type: 'button', text: 'Previous pairs', on: { click: () => { s.offset = Math.max(0, s.offset - NEAR_PAGE); load(); } } });
  const next = el(doc, 'button', { type: 'button', text: 'Next pairs', on: { click: () => { s.offset += NEAR_PAGE; load(); } } });
  panel.append(
    el(doc, 'div', { className: 'dup-controls' }, progress,
      el(doc, 'button', { type: 'button', text: 'Refresh comparison progress', on: { click: () => load() } }),
      el(doc, 'label', { className: 'choice' }, reviewed, ' Include reviewed pairs')),
    list, el(doc, 'div', { className: 'dup-paging' }, previous, next));

  async function load() {
    const mine = ++sequence;
    try {
      const answer = await vault.nearDuplicates({ offset: s.offset, reviewed: s.reviewed });
      if (!live || mine !== sequence) return;
      // Decided pairs leave the list, so a later page can run empty: show the one before it.
      if (!answer.pairs.length && s.offset > 0) {
        s.offset = Math.max(0, s.offset - NEAR_PAGE);
        return load();
      }
      progress.textContent = `${answer.compared} previews compared so far.`;
      list.replaceChildren(...(answer.pairs.length ? answer.pairs.map(pairView)
        : [el(doc, 'p', { className: 'muted', text: 'No similar pairs to review.' })]));
      previous.disabled = s.offset === 0;
      next.disabled = !answer.hasMore;
    } catch (error) {
      if (live && mine === sequence) ctx.showError(error instanceof Error ? error.message : String(error));
    }
  }

  /** @param {import('../vault/vault_duplicates.js').NearPair} pair */
  function pairView(pair) {
    const verdict = el(doc, 'p', { className: 'dup-distance' });
    const showVerdict = () => {
      const label = decisionLabel(pair.decision);
      verdict.textContent = `${likeness(pair.distance)}${label ? ` · ${label}` : ''}`;
    };
    showVerdict();
    const article = el(doc, 'article', { className: 'dup-pair', data: { a: pair.a, b: pair.b } });
    const extra = el(doc, 'div', { className: 'dup-pair-extra' });

    const actions = el(doc, 'div', { className: 'dup-actions' });
    if (can('compareDuplicates')) {
      for (const [decision, label] of DECISIONS) {
        const button = el(doc, 'button', { type: 'button', text: label });
        button.addEventListener('click', () => press(button, ctx.showError, async () => {
          await vault.decideNear({ a: pair.a, b: pair.b, signatureA: pair.signatureA, signatureB: pair.signatureB, decision });
          pair.decision = decision;
          ctx.toast(DECISION_SAVED);
          if (!live) return;
          if (s.reviewed) {
            showVerdict();
            button.disabled = false;
            return;
          }
          // Without reviewed pairs the decided pair leaves the list, and the next pair takes its
          // place, with the same choice under the keyboard.
          const place = [...list.children].indexOf(article);
          await load();
          const next = list.children[Math.min(place, list.children.length - 1)];
          const again = [...(next?.querySelectorAll('.dup-actions button') || [])].find((b) => b.textContent === label);
          if (again instanceof HTMLButtonElement) again.focus();
        }));
        actions.append(button);
      }
    }
    const compare = el(doc, 'button', { type: 'button', text: 'Overlay and synchronized zoom', attrs: { 'aria-expanded': 'false' } });
    compare.addEventListener('click', () => {
      const open = compare.getAttribute('aria-expanded') !== 'true';
      compare.setAttribute('aria-expanded', String(open));
      extra.replaceChildren(...(open ? [overlayCompare(doc, pair)] : []));
    });
    actions.append(compare);
    if (can('cleanUp')) {
      for (const side of /** @type {('left' | 'right')[]} */ (['left', 'right'])) {
        const button = el(doc, 'button', { type: 'button', text: `Retire ${side} source…` });
        button.addEventListener('click', () => press(button, ctx.showError, async () => {
          const plan = await vault.retirePreview({ a: pair.a, b: pair.b, signatureA: pair.signatureA, signatureB: pair.signatureB, side });
          if (!live) return;
          compare.setAttribute('aria-expanded', 'false');
          extra.replaceChildren(planView(plan));
          button.disabled = false;
        }));
        actions.append(button);
      }
    }
    article.append(
      el(doc, 'div', { className: 'dup-sides' }, sideView(pair.left, 'Left'), sideView(pair.right, 'Right')),
      verdict, actions, extra);
    return article;
  }

  /** @param {import('../vault/vault_duplicates.js').NearSide} side @param {string} which */
  function sideView(side, which) {
    const frame = el(doc, 'div', { className: 'dup-preview' });
    const img = side.media ? createPreviewPicture(doc, { thumbnail: side.media.thumbnail, preview: side.media.preview, cached: true }, { alt: side.title, frame }) : null;
    frame.append(img || el(doc, 'p', { className: 'muted', text: 'Preview unavailable' }));
    const facts = [side.facts.format, formatBytes(side.facts.bytes), side.facts.revision, side.facts.layered ? 'layered' : ''].filter(Boolean).join(' · ');
    return el(doc, 'section', { className: 'dup-side', attrs: { 'aria-label': `${which}: ${side.title}` } },
      frame,
      el(doc, 'h3', { className: 'dup-title', text: side.title || side.id }),
      el(doc, 'p', { className: 'muted', text: side.artists.length ? side.artists.join(', ') : 'Uncredited' }),
      el(doc, 'p', { className: 'muted', text: facts }),
      el(doc, 'a', { text: 'Inspect in a new window', attrs: { href: `/?asset=${encodeURIComponent(side.id)}`, target: '_blank', rel: 'noopener' } }));
  }

  /** @param {import('../vault/vault_duplicates.js').RetirePlan} plan */
  function planView(plan) {
    // What happens to each file follows from its place in the plan, not from a note beside it.
    /** @param {import('../vault/vault_duplicates.js').PlanFile} file @param {string} heading */
    const fileView = (file, heading) => el(doc, 'div', { className: 'dup-plan-file' },
      el(doc, 'h4', { text: heading }),
      el(doc, 'p', { className: 'dup-path', text: file.path }),
      el(doc, 'p', { className: 'muted', text: [file.format, formatBytes(file.bytes), file.layerNote].filter(Boolean).join(' · ') }),
      el(doc, 'p', { className: 'dup-hash', text: `SHA-256 ${file.sha256}` }));
    const tick = el(doc, 'input', { type: 'checkbox' });
    const retire = el(doc, 'button', { type: 'button', className: 'danger', text: 'Retire this variant' });
    retire.disabled = true;
    tick.addEventListener('change', () => { retire.disabled = !tick.checked; });
    retire.addEventListener('click', () => press(retire, ctx.showError, async () => {
      await vault.retireVariant(plan.id);
      if (!live) return;
      ctx.toast(RETIRE_QUEUED);
      ctx.show('recovery');
    }));
    return el(doc, 'div', { className: 'dup-plan' },
      el(doc, 'div', { className: 'dup-plan-files' }, fileView(plan.selected, RETIRE_SELECTED), fileView(plan.keeper, RETIRE_KEEPER)),
      el(doc, 'label', { className: 'choice' }, tick, ` ${RETIRE_ACKNOWLEDGEMENT}`),
      retire);
  }

  load();
  return { stop() { live = false; } };
}
