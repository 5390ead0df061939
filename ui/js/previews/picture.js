// The one way to put a preview picture on the page. The picture carries the preview attributes
// that the preview surface watches; wherever it is mounted, the surface loads it.
//
// The surface measures a picture's visibility by its frame: the nearest enclosing element marked
// `data-preview-frame` (or button), else the picture itself. A feature that shows pictures in a
// pane of its own (compare, the large viewer, the image record, the folder browser) marks that
// pane with `previewFrame()` or passes it as `frame` here; the surface needs no change.

/**
 * @typedef {object} PictureSource
 * @property {string} thumbnail quick preview URL, as the server gave it
 * @property {string} [preview] full-detail URL; used only when it differs from the thumbnail
 * @property {boolean} [cached] whether the server has the thumbnail ready
 * @property {number} [bytes] size of the file the preview is made from (0 when not known)
 */

/**
 * @typedef {object} PictureOptions
 * @property {string} alt
 * @property {boolean} [native] let the web view load a server-cached thumbnail by itself
 * @property {boolean} [eager] fetch with high priority (the first cards of the grid)
 * @property {HTMLElement} [frame] the element whose box decides visibility; gets `data-preview-frame`
 */

/**
 * Marks an element as the frame of the preview pictures inside it.
 * @param {HTMLElement} el
 */
export function previewFrame(el) {
  el.dataset.previewFrame = '';
  return el;
}

/**
 * A preview picture for an asset's media, or null when there is no thumbnail.
 * @param {Document} doc
 * @param {PictureSource} source
 * @param {PictureOptions} options
 * @returns {HTMLImageElement | null}
 */
export function createPreviewPicture(doc, source, { alt, native = false, eager = false, frame }) {
  if (!source.thumbnail) return null;
  const img = doc.createElement('img');
  img.alt = alt;
  img.decoding = 'async';
  img.dataset.previewSrc = source.thumbnail;
  if (source.preview && source.preview !== source.thumbnail) img.dataset.previewFull = source.preview;
  img.dataset.previewCached = source.cached ? 'true' : 'false';
  img.dataset.previewBytes = String(Number(source.bytes) || 0);
  if (frame) previewFrame(frame);
  if (native && source.cached) {
    // The server has it ready: the web view fetches it by itself.
    img.dataset.previewNative = 'true';
    img.setAttribute('fetchpriority', eager ? 'high' : 'auto');
    img.loading = eager ? 'eager' : 'lazy';
    img.addEventListener('load', () => img.closest('.skeleton')?.classList.add('loaded'), { once: true });
    img.src = source.thumbnail;
  } else if (eager) {
    img.setAttribute('fetchpriority', 'high');
  }
  return img;
}

/**
 * The picture source of an asset's media.
 * @param {import('../vault/vault.js').Asset} asset
 * @param {number} [bytes]
 * @returns {PictureSource}
 */
export function assetPicture(asset, bytes = 0) {
  return {
    thumbnail: asset.media.thumbnail,
    preview: asset.media.preview,
    cached: asset.media.thumbnailCached,
    bytes,
  };
}
