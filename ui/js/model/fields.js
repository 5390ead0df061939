// Names, labels and fixed value lists of the catalog's fields, shared by the search features.

/** Labels shown on chips, filters and suggestions. */
export const FIELD_LABELS = Object.freeze({
  q: 'Search',
  sort: 'Sort',
  preview: 'Preview availability', meaning: 'Visual meaning', visual: 'Library scope',
  favoritedBy: 'Favorited by', locations: 'Named places', fauna: 'Fauna / creatures',
  flora: 'Flora / trees', objects: 'Objects / vehicles', materials: 'Materials / substances',
  groups: 'Groups / organizations', lore: 'Lore / terms', creationOrigin: 'Creation origin',
  environments: 'Environment', colors: 'Color / palette', objectives: 'Objective / purpose',
  title: 'Title', kind: 'Work type', species: 'Species', characters: 'Characters',
  artists: 'Concept artists / art credits', studios: 'Studios / collectives', projects: 'Projects',
  products: 'Products', styles: 'Visual treatment', techniques: 'Technique / medium',
  platforms: 'Platforms', tags: 'Tags', status: 'Artwork approval', completion: 'Completion %',
  created: 'Artwork date', milestone: 'Milestone', milestoneRelation: 'Relative to milestone',
  applicability: 'Applicability', quality: 'Quality', performance: 'Campaign performance',
  evidence: 'Test / campaign evidence URL', notes: 'Notes', format: 'File format',
  layered: 'Editable layers', minCompletion: 'Minimum completion', from: 'Created from',
  to: 'Created through',
  // Fields without a label of their own read as their facet names.
  universes: 'Universe', categories: 'Category', productSlugs: 'Product / Project',
  campaigns: 'Campaign', phases: 'Phase', deliverables: 'Deliverable kind', programs: 'Program',
  expansions: 'Expansion / Variant', components: 'Component', gameModes: 'Game mode',
  channels: 'Channel', venues: 'Venue', publications: 'Publication', intents: 'Intent',
  interviewees: 'Interviewee', guests: 'Guest', starred: 'Starred', favoriteList: 'Favorites',
});

/** @param {string} key */
export function fieldLabel(key) {
  return /** @type {Record<string,string>} */ (FIELD_LABELS)[key] || key;
}

/** Enumerations; the first value is the default. */
export const ENUMS = Object.freeze({
  creationOrigin: ['', 'AI', '100% human', 'Human + AI'],
  status: ['Unreviewed', 'Work in progress', 'In review', 'Changes requested', 'Approved', 'Rejected', 'Archived'],
  kind: ['Unclassified', 'Species art', 'Character art', 'Environment design', 'Motion trial', 'Advertisement',
    'Graphic', 'Storyboard', 'Keyframe', 'Map', 'Logo / wordmark', 'Book cover', 'Product mockup', 'Reference',
    'Documentation', 'Flora design'],
  milestoneRelation: ['', 'Before', 'After', 'At'],
  applicability: ['Project specific', 'Reusable'],
  quality: ['Unrated', 'Exploration', 'Production', 'Hero'],
  performance: ['Untested', 'In testing', 'Proven', 'Underperformed'],
});

/** Sort choices with their labels. */
export const SORTS = Object.freeze([
  ['newest', 'Artwork date ↓'],
  ['relevance', 'Relevance'],
  ['title', 'Title A–Z'],
  ['completion', 'Completion ↓'],
]);

/** Keys that never become chips. */
export const CHIPLESS_KEYS = new Set(['visual', 'preview', 'sort', 'favoriteList', 'ai', 'meaning', 'tagMatch']);

/** Keys of favourite views and of the library and preview scopes. */
export const FAVORITE_KEYS = new Set(['starred', 'favoritedBy', 'favoriteList']);
export const SCOPE_KEYS = new Set(['visual', 'preview']);

/** Paging keys and the inspected asset: never kept as filters. */
export const NON_FILTER_KEYS = new Set(['offset', 'limit', 'asset']);

/** Formats offered by the filter form when the server names none. */
export const DEFAULT_FORMATS = ['PSD', 'JPEG', 'PNG', 'MP4', 'TIFF'];

/** Common file formats the tag picker offers, intersected with what the server has seen. */
export const COMMON_FORMATS = ['PSD', 'PSB', 'AI', 'EPS', 'INDD', 'PDF', 'SVG', 'PNG', 'JPG', 'JPEG', 'WEBP',
  'GIF', 'TIFF', 'TIF', 'HEIC', 'AVIF', 'BMP', 'ICO', 'TGA', 'MP4', 'MOV', 'MKV', 'WEBM', 'AVI'];

/** Formats whose files are pictures (a missing preview then needs a viewing decoder). */
export const VISUAL_FORMATS = new Set(['PSD', 'PSB', 'AI', 'EPS', 'INDD', 'PDF', 'SVG', 'PNG', 'JPG', 'JPEG',
  'WEBP', 'GIF', 'TIFF', 'TIF', 'HEIC', 'AVIF', 'BMP', 'ICO', 'TGA', 'KRA', 'CLIP', 'EXR', 'HDR', 'DNG', 'RAW']);

/**
 * The facets by section: [section title, [[facet label, field], …]]; the tag picker names a field's
 * chosen tags by its facet label.
 * @type {ReadonlyArray<[string, [string, string][]]>}
 */
export const TAG_SECTIONS = Object.freeze([
  ['File', [['File type', 'format']]],
  ['Where it lives', [['Universe', 'universes'], ['Category', 'categories'], ['Product / Project', 'productSlugs'],
    ['Phase', 'phases']]],
  ['Campaign & program', [['Campaign', 'campaigns'], ['Program', 'programs'], ['Expansion / Variant', 'expansions'],
    ['Deliverable kind', 'deliverables'], ['Component', 'components'], ['Game mode', 'gameModes'],
    ['Channel', 'channels'], ['Venue', 'venues'], ['Publication', 'publications']]],
  ['Content', [['Intent', 'intents'], ['Species', 'species'], ['Named characters', 'characters'],
    ['Environment', 'environments'], ['Named places', 'locations'], ['Objects', 'objects'],
    ['Materials', 'materials'], ['Fauna', 'fauna'], ['Flora', 'flora'], ['Groups', 'groups'], ['Lore', 'lore'],
    ['Colors', 'colors'], ['Style', 'styles'], ['Technique', 'techniques'], ['Purpose', 'objectives']]],
  ['People', [['Artists', 'artists'], ['Studios', 'studios'], ['Interviewee', 'interviewees'], ['Guest', 'guests']]],
]);

const FORMAT_NAMES = { INDD: 'InDesign', WEBP: 'WebP', WEBM: 'WebM', TIF: 'TIFF' };

/**
 * A tag as displayed: each word capitalised; a few format names spelled their usual way.
 * @param {string} value
 */
export function displayValue(value) {
  const text = String(value);
  const named = /** @type {Record<string,string>} */ (FORMAT_NAMES)[text.toUpperCase()];
  if (named) return named;
  return text.replace(/(^|[\s\-/(])(\p{L})/gu, (_, lead, letter) => lead + letter.toUpperCase());
}

/** Source states of a record and what the card says about them. */
export const SOURCE_STATE_LABELS = Object.freeze({
  changed: 'Source changed · review revision',
  missing: 'Source file missing',
  quarantined: 'Copy in recoverable storage',
  offline: 'Source folder offline',
  'root-incomplete': 'Folder scan incomplete',
  unsupported: 'Inventoried · no supported preview',
  failed: 'Inventoried · preview needs attention',
  queued: 'Indexing queued',
  settling: 'File settling before processing',
  running: 'Processing file',
});
