// Search Everywhere without the DOM: what a query asks for, how well a text matches it, the items
// of every kind and the sections the list shows.
import { baseName } from '../../shared/model.js';
import { rootOf, shortName } from '../core/paths.js';
import { belowRoot, shortAge } from '../core/places.js';
import { statusLabel } from '../core/status.js';
import { templateSummary } from '../core/templates_model.js';
import { ACTIONS, effectiveKeys } from '../core/action_list.js';

// Kinds in the order of the list, with their headings.
export const KINDS = Object.freeze([
  ['session', 'Sessions'],
  ['action', 'Actions'],
  ['template', 'Templates'],
  ['past', 'Earlier sessions'],
  ['repo', 'Repositories'],
  ['job', 'Jobs'],
  ['doc', 'Markdown files'],
  ['dochit', 'In Markdown files'],
  ['hit', 'In conversations'],
]);

const FOUND_KINDS = new Set(['hit', 'dochit']);
const ACTIONS_ONLY_ROWS = 60;
const ROWS_WITH_TEXT = 7;
const ROWS_WITHOUT_TEXT = { session: 9, action: 0, doc: 0 };
const OTHER_ROWS_WITHOUT_TEXT = 3;
export const SEARCH_MIN_CHARS = 3;

// ">" first (after blanks) asks for actions only; the rest, trimmed, is the text.
export function parseQuery(query) {
  const text = String(query ?? '');
  const lead = text.replace(/^\s+/, '');
  if (lead.startsWith('>')) return { actionsOnly: true, text: lead.slice(1).trim() };
  return { actionsOnly: false, text: text.trim() };
}

const WORD_START = new Set([' ', '\\', '/', '.', '_', '-', ':', '(']);

// A word found whole: 100, 40 more at a word start, 20 more at the very start, less its position
// (at most 30). Else its letters in order: 60 less 4 for every letter between them, at least 5.
function wordScore(text, word) {
  const at = text.indexOf(word);
  if (at >= 0) return 100 + (at === 0 || WORD_START.has(text[at - 1]) ? 40 : 0) + (at === 0 ? 20 : 0) - Math.min(at, 30);
  let first = -1;
  let last = -1;
  for (const letter of word) {
    const found = text.indexOf(letter, last + 1);
    if (found < 0) return 0;
    if (first < 0) first = found;
    last = found;
  }
  return Math.max(5, 60 - 4 * (last - first - word.length + 1));
}

// The sum over the query's words; 0 when any word is missing.
export function textScore(text, query) {
  const haystack = String(text ?? '').toLowerCase();
  let total = 0;
  for (const word of String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean)) {
    const score = wordScore(haystack, word);
    if (score === 0) return 0;
    total += score;
  }
  return total;
}

export function itemScore(item, query) {
  return Math.max(textScore(item.title, query), 0.6 * textScore(item.sub, query));
}

// The best matches first; equal scores keep their order; items that do not match drop out.
export function ranked(items, query) {
  return items
    .map((item, index) => ({ item, index, score: itemScore(item, query) }))
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.item);
}

function sessionSub(record, roots) {
  const root = rootOf(record.cwd, roots);
  const below = belowRoot(record.cwd, root);
  return `${statusLabel(record.status)} - ${shortName(root)}${below ? ` / ${below}` : ''}`;
}

// The items of every kind but the found hits, from what the page holds. `sources`: records (in
// session order), nameOf(record), roots, past, repos, docs [{root, name, path}], jobs, templates,
// keymap, now.
export function paletteItems(sources) {
  const { records = [], nameOf, roots = [], past = [], repos = [], docs = [], jobs = [], templates = [], keymap, now } = sources;
  const listed = new Set(records.map((record) => record.id));
  return [
    ...records.map((record) => ({ kind: 'session', key: `s:${record.id}`, id: record.id, title: nameOf(record), sub: sessionSub(record, roots) })),
    ...ACTIONS.map((action) => ({
      kind: 'action',
      key: `a:${action.id}`,
      id: action.id,
      title: action.title,
      sub: action.group,
      keys: effectiveKeys(action.id, keymap),
    })),
    ...templates.map((template) => ({
      kind: 'template',
      key: `t:${template.id ?? template.name}`,
      template,
      title: String(template.name ?? ''),
      sub: templateSummary(template, shortName),
    })),
    ...past
      .filter((row) => !listed.has(row.id))
      .map((row) => ({
        kind: 'past',
        key: `p:${row.id}`,
        id: row.id,
        title: row.title || '(untitled)',
        sub: `${shortName(row.cwd)} - ${shortAge(row.modified_ms, now)}`,
      })),
    ...repos.map((repo) => ({
      kind: 'repo',
      key: `r:${repo.path}`,
      path: repo.path,
      changes: Number(repo.changes) || 0,
      title: String(repo.name || shortName(repo.path)),
      sub: `${repo.branch ?? ''}${Number(repo.changes) > 0 ? `, ${repo.changes} changed` : ''} - ${repo.path}`,
    })),
    ...jobs.map((job) => ({
      kind: 'job',
      key: `j:${job.id}`,
      job,
      title: String(job.name ?? ''),
      sub: job.enabled === false ? 'paused' : String(job.schedule ?? ''),
    })),
    ...docs.map((file) => ({
      kind: 'doc',
      key: `d:${file.root}:${file.path}`,
      root: file.root,
      path: file.path,
      title: baseName(file.path),
      sub: `${file.name}/${file.path}`,
    })),
  ];
}

// Conversation hits of `transcript_search`, as they came.
export function conversationHits(matches) {
  return (Array.isArray(matches) ? matches : []).map((match) => ({
    kind: 'hit',
    key: `h:${match.id}`,
    id: match.id,
    match,
    title: match.title || '(untitled)',
    sub: match.hits?.[0]?.snippet || match.cwd || '',
  }));
}

// Document hits of the Docs panel's search, as they came; each opens at its first hit's line.
export function documentHits(answer, query) {
  return (Array.isArray(answer?.files) ? answer.files : []).map((file) => ({
    kind: 'dochit',
    key: `m:${file.root}:${file.path}`,
    root: file.root,
    path: file.path,
    find: { query, line: file.hits?.[0]?.line },
    title: `${file.name}/${file.path}`,
    sub: file.hits?.[0]?.snippet ?? '',
  }));
}

function rowLimit(kind, actionsOnly, text) {
  if (actionsOnly) return ACTIONS_ONLY_ROWS;
  if (text) return ROWS_WITH_TEXT;
  return ROWS_WITHOUT_TEXT[kind] ?? OTHER_ROWS_WITHOUT_TEXT;
}

// [{kind, heading, rows}] for a query, kinds in list order, empty kinds left out.
export function paletteSections(items, query) {
  const { actionsOnly, text } = parseQuery(query);
  const sections = [];
  for (const [kind, heading] of KINDS) {
    if (actionsOnly && kind !== 'action') continue;
    if (FOUND_KINDS.has(kind) && (actionsOnly || !text)) continue;
    let rows = items.filter((item) => item.kind === kind);
    if (text && !FOUND_KINDS.has(kind)) rows = ranked(rows, text);
    rows = rows.slice(0, rowLimit(kind, actionsOnly, text));
    if (rows.length) sections.push({ kind, heading, rows });
  }
  return sections;
}

// Whether a text is to be searched in the conversations and documents.
export function searchesFor(query) {
  const { actionsOnly, text } = parseQuery(query);
  return !actionsOnly && text.length >= SEARCH_MIN_CHARS ? text : null;
}
