// Facet counts of a catalog answer, whatever shape the server gives them:
// {field: {value: count}}, {field: [{value, count}]} or [{field, value, count}].

/**
 * @param {any} facets
 * @returns {Map<string, Map<string, number>>}
 */
export function facetCounts(facets) {
  /** @type {Map<string, Map<string, number>>} */
  const out = new Map();
  /**
   * @param {string} field
   * @param {unknown} value
   * @param {unknown} count
   */
  const add = (field, value, count) => {
    if (value === null || value === undefined || value === '') return;
    let values = out.get(field);
    if (!values) out.set(field, (values = new Map()));
    values.set(String(value), Number(count) || 0);
  };
  if (Array.isArray(facets)) {
    for (const row of facets) if (row && row.field) add(String(row.field), row.value, row.count);
    return out;
  }
  if (!facets || typeof facets !== 'object') return out;
  for (const [field, values] of Object.entries(facets)) {
    if (Array.isArray(values)) {
      for (const row of values) {
        if (row && typeof row === 'object') add(field, row.value ?? row.name, row.count);
        else add(field, row, 0);
      }
    } else if (values && typeof values === 'object') {
      for (const [value, count] of Object.entries(values)) add(field, value, count);
    }
  }
  return out;
}
