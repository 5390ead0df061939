// The rules of duplicate review that decide what may be pressed, free of the page: which copies
// may be removed, the purge's typed phrase, and the reload that runs while work is pending.

/** At most this many copies go in one removal. */
export const MAX_REMOVAL = 100;
/** Exact groups per page, near pairs per page. */
export const EXACT_PAGE = 10;
export const NEAR_PAGE = 12;
/** Pending operations and purges are reloaded this often. */
export const POLL_MS = 2000;

/**
 * Whether the chosen copies of an exact group may be removed, and the line that says so.
 * @param {object} group
 * @param {number} group.copies how many copies the group has
 * @param {boolean} group.verified whether it has a verified preview or its text
 * @param {number} selected ticked paths
 * @param {1 | 2} keep the fewest physical paths that must remain
 * @returns {{enabled: boolean, remaining: number, line: string}}
 */
export function removalState({ copies, verified }, selected, keep) {
  const remaining = copies - selected;
  const line = selected === 0
    ? 'No copies selected.'
    : `${selected} selected for recoverable removal; ${remaining} paths remain.`;
  const enabled = selected >= 1 && selected <= MAX_REMOVAL && remaining >= keep && verified;
  return { enabled, remaining, line };
}

/**
 * "{copies} exact copies · {size} MiB each": 1,048,576 bytes, the same unit as the page's "MB" elsewhere.
 * @param {number} copies @param {number} bytes
 */
export function groupHeading(copies, bytes) {
  return `${copies} exact copies · ${(bytes / 1048576).toFixed(2)} MiB each`;
}

/** The phrase that confirms a purge of `count` files. @param {number} count */
export function purgePhrase(count) {
  return `DELETE ${count} ${count === 1 ? 'FILE' : 'FILES'}`;
}

/**
 * Whether a previewed purge may be applied: a draft, the backup tick, and the phrase exactly.
 * @param {{state: string, files: unknown[]}} job
 * @param {boolean} backupReviewed
 * @param {string} typed
 */
export function purgeReady(job, backupReviewed, typed) {
  return job.state === 'draft' && job.files.length > 0 && backupReviewed && typed === purgePhrase(job.files.length);
}

/** Whether an operation or purge job is still on its way. @param {string} state */
export function pending(state) {
  return state === 'queued' || state === 'applying';
}

/** The label of an operation's kind. @param {string} kind */
export function operationKind(kind) {
  return kind === 'restore' ? 'Restore' : kind === 'retire' ? 'Retire variant' : 'Remove copies';
}

/** The words of a recorded near-duplicate decision. @param {string | null} decision */
export function decisionLabel(decision) {
  return { a: 'prefer left', b: 'prefer right', both: 'keep both', different: 'different artworks' }[decision || ''] || '';
}

/** What a purge receipt says of one file. @param {{result: string, note: string}} file */
export function receiptLine({ result, note }) {
  if (result === 'purged') return 'Permanently purged';
  if (result === 'missing') return 'Missing without journal confirmation — review';
  if (result === 'kept') return `Kept: ${note || 'not deleted'}`;
  return 'Waiting';
}

/**
 * @typedef {object} Timers
 * @property {(run: () => void, ms: number) => any} setTimeout
 * @property {(handle: any) => void} clearTimeout
 */

/**
 * Reloads while something is pending: after each load, `again(true)` schedules the next one
 * `interval` ms later, `again(false)` lets it rest. `stop()` ends it for good: no timer stays
 * behind, and a load that was under way when it stopped schedules nothing.
 * @param {() => void} load
 * @param {{interval?: number, timers?: Timers}} [options]
 */
export function createPoller(load, { interval = POLL_MS, timers = globalThis } = {}) {
  /** @type {any} */
  let timer = null;
  let stopped = false;
  return {
    /** @param {boolean} wanted whether to load again after the interval */
    again(wanted) {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      if (!wanted || stopped) return;
      timer = timers.setTimeout(() => {
        timer = null;
        if (!stopped) load();
      }, interval);
    },
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
    /** Whether a reload is scheduled. */
    get scheduled() {
      return timer !== null;
    },
    get stopped() {
      return stopped;
    },
  };
}

/** @typedef {ReturnType<typeof createPoller>} Poller */
