// The vault server's quick-preview URLs: "/api/quick-preview/{fileId}/thumbnail" or "/preview",
// with the picture's generation in the "v" parameter.

const QUICK_PREVIEW = /^\/api\/quick-preview\/([^/]+)\/(thumbnail|preview)$/;

/**
 * The file id, kind and generation of a same-origin quick-preview URL, else null.
 * @param {string} url
 * @param {string} origin the page's origin
 * @returns {{fileId: string, kind: 'thumbnail' | 'preview', generation: string} | null}
 */
export function quickPreviewParts(url, origin) {
  let parsed;
  try {
    parsed = new URL(url, origin);
  } catch {
    return null;
  }
  if (parsed.origin !== origin) return null;
  const match = QUICK_PREVIEW.exec(parsed.pathname);
  if (!match) return null;
  return {
    fileId: decodeURIComponent(match[1]),
    kind: /** @type {'thumbnail' | 'preview'} */ (match[2]),
    generation: parsed.searchParams.get('v') || '',
  };
}
