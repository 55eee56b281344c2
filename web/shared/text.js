// Text helpers of the documents view: search highlights, heading anchors, and
// finding the source block a selection in rendered text came from.

export function splitMatches(text, query) {
  const source = String(text ?? '');
  const needle = String(query ?? '').toLowerCase();
  const lower = source.toLowerCase();
  // Positions in the lower-case form only hold when lower-casing kept the length.
  if (!needle || lower.length !== source.length) return [source];
  const parts = [];
  let last = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, last)) {
    parts.push(source.slice(last, at), source.slice(at, at + needle.length));
    last = at + needle.length;
  }
  parts.push(source.slice(last));
  return parts;
}

export function headingIds(headings) {
  const seen = new Map();
  return headings.map((heading) => {
    const id = String(heading ?? '')
      .trim()
      .toLowerCase()
      .replace(/[^\p{L}\p{N}\p{M} _-]/gu, '')
      .replace(/ /g, '-');
    const uses = seen.get(id) ?? 0;
    seen.set(id, uses + 1);
    return uses ? `${id}-${uses}` : id;
  });
}

function normalise(text) {
  return String(text ?? '')
    .replace(/<[^>]*>/g, ' ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s*(?:[-*+]|\d+[.)])\s+/, '')
    .replace(/[*_~`#>|[\]()\\]/g, ' ')
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();
}

const CONTEXT_SIZES = [40, 16, 6];

export function matchBlock(blocks, context, selection) {
  const sel = normalise(selection);
  if (!sel) return -1;
  const texts = blocks.map(normalise);
  const ctx = normalise(context);
  const at = ctx.indexOf(sel);
  if (at >= 0) {
    for (const size of CONTEXT_SIZES) {
      const around = ctx.slice(Math.max(0, at - size), at + sel.length + size).trim();
      const found = texts.findIndex((text) => text.includes(around));
      if (found >= 0) return found;
    }
  }
  return texts.findIndex((text) => text !== '' && text.includes(sel) && ctx.includes(text));
}
