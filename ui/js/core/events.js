// Every event and every command of the library page, declared once with the types of what they
// carry. Announcements say that something happened; any feature may listen. Commands ask one
// owner to act; main.js wires each to the feature that owns it (see commands.js).

/**
 * @typedef {import('../vault/vault.js').Asset} Asset
 * @typedef {import('./store.js').PageState} PageState
 * @typedef {import('../model/vault_search.js').Filters} Filters
 * @typedef {'push' | 'replace' | 'none'} HistoryMode how a change reaches the address bar
 */

/** Announcements, by constant. */
export const EVENTS = Object.freeze({
  /** A results load started; the detail is the label to show meanwhile. */
  loading: 'loading',
  /** "Load more" started (true) or ended (false). */
  loadingMore: 'loading-more',
  /** Results were drawn into the page state: a fresh load, or a page appended by "Load more". */
  results: 'results',
  /** A results load failed (not a cancellation). */
  loadFailed: 'load-failed',
  /** The vault service answers again after a failure; pictures waiting to reconnect retry. */
  serviceReady: 'service-ready',
  /** The inspector shows an asset (each time it is shown afresh). */
  inspected: 'inspected',
  /** The inspector closed. */
  inspectorClosed: 'inspector-closed',
  /** The topmost dialog changed (opened, closed, or another came on top). */
  dialogChange: 'dialog-change',
  /** A workspace was chosen, even the one already marked. */
  workspaceChosen: 'workspace-chosen',
  /** Reading the signed-in user failed. */
  userFailed: 'user-failed',
  /** The address's query changed: a results load or inspection wrote it, or back and forward. */
  addressChange: 'address-change',
  /** The user's star on an asset was saved on or off. */
  starred: 'starred',
  /** The user created, cancelled or removed an export job. */
  jobsChanged: 'jobs-changed',
  /** One of the user's export jobs finished (ready or failed) since the page last looked. */
  jobFinished: 'job-finished',
});

/**
 * What each announcement carries.
 * @typedef {object} Announcements
 * @property {{label: string}} loading
 * @property {boolean} loading-more
 * @property {{append: boolean, assets: Asset[]}} results
 * @property {Error} load-failed
 * @property {undefined} service-ready
 * @property {Asset} inspected
 * @property {undefined} inspector-closed
 * @property {{name: string | null}} dialog-change
 * @property {{workspace: string}} workspace-chosen
 * @property {Error} user-failed
 * @property {{query: string}} address-change
 * @property {{id: string, starred: boolean}} starred
 * @property {undefined} jobs-changed
 * @property {import('../vault/vault.js').ExportJob} job-finished
 */

/**
 * The store's own announcements: "change" with the changed keys, and "change:<key>" with the state.
 * @typedef {{change: (keyof PageState)[]} & {[K in keyof PageState as `change:${K}`]: PageState}} ChangeEvents
 */

/** @typedef {Announcements & ChangeEvents} EventMap every event name the store knows, with its detail */

/**
 * Commands: each has exactly one owner. Features call them through the `commands` object they
 * are given; main.js connects each name to the feature that acts.
 * @typedef {object} Commands
 * @property {(filters: Filters, options?: {history?: HistoryMode}) => void} applyFilters set the filters and load their results
 * @property {() => void} reloadResults load the results of the current filters again, in place
 * @property {(id: string, history?: HistoryMode) => void} inspect show an asset in the inspector
 * @property {(history?: HistoryMode) => void} closeInspector
 * @property {(step: number) => void} stepInspector inspect the loaded asset `step` places away
 * @property {(id: string) => void} openViewer the large viewer of an asset
 * @property {(id: string) => void} openRecord the image record of an asset
 * @property {(ids: string[]) => void} editSelection the metadata editor for the selected assets
 * @property {(ids: string[]) => void} compareSelection the compare dialog for 2 to 4 assets
 * @property {(ids: string[]) => void} addToBasket put assets into the export basket
 * @property {() => void} openBasket
 * @property {() => void} showCollections fill the collections workspace
 * @property {() => void} showFolders fill the folders workspace
 * @property {() => void} openDuplicates duplicate review and clean-up
 * @property {(id?: string) => void} openVocabulary vocabulary administration, on a term when one is named
 * @property {() => void} openSavedSearches saved-search management
 * @property {() => void} openStudioStatus
 * @property {() => void} openAccess team access, invitations and downloads
 * @property {() => void} openSettings the desktop client's settings
 * @property {(id: string) => void} toggleStar put an asset into the user's favourites or take it out
 */

// Listing a name here is checked against the typedef: tsc rejects a missing or unknown one.
/** @type {Record<keyof Commands, true>} */
const COMMAND_NAMES = {
  applyFilters: true, reloadResults: true, inspect: true, closeInspector: true, stepInspector: true,
  openViewer: true, openRecord: true, editSelection: true, compareSelection: true, addToBasket: true,
  openBasket: true, showCollections: true, showFolders: true, openDuplicates: true, openVocabulary: true,
  openSavedSearches: true, openStudioStatus: true, openAccess: true, openSettings: true, toggleStar: true,
};

/** Every command name. */
export const COMMANDS = Object.freeze(/** @type {(keyof Commands)[]} */ (Object.keys(COMMAND_NAMES)));
