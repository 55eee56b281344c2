// The Search pane's texts and cards, without the DOM.
import { html } from '../../shared/html.js';
import { splitMatches } from '../../shared/model.js';
import { rootOf, shortName } from '../core/paths.js';
import { shortAge } from '../core/places.js';

export const WAIT_MS = 350;
export const LIMIT = 60;
export const CONVERSATION_MIN = 2;
export const FILE_MIN = 3;

export function charCount(text) {
  return [...String(text ?? '')].length;
}

// The text with every occurrence of the query marked: letter case ignored, the query taken
// literally.
export function markHtml(text, query) {
  const parts = splitMatches(String(text ?? ''), String(query ?? ''));
  return html`${parts.map((part, i) => (i % 2 ? html`<mark>${part}</mark>` : part))}`;
}

export function placeholder(byFile) {
  return byFile ? 'File name or path, e.g. src/main.ts' : 'Search every conversation (2+ letters)';
}

// What the list says without results: the hint for a short query, else that nothing matched.
export function emptyTexts(byFile, query) {
  if (byFile) {
    if (charCount(query) < FILE_MIN) {
      return ['Which sessions touched a file?', 'Type part of its name or path. Counts are the times Claude read or edited it.'];
    }
    return [`No session read or edited a file matching “${query}”.`, ''];
  }
  if (charCount(query) < CONVERSATION_MIN) return ['Search every conversation in every workspace.', 'Click a result to resume that session.'];
  return [`No conversation mentions “${query}”.`, ''];
}

export function workspaceName(cwd, roots) {
  return shortName(rootOf(cwd, roots));
}

export function conversationCard(match, { query, roots, now }) {
  const total = Number(match.total) || 0;
  return {
    id: match.id,
    title: String(match.title ?? '').trim() || '(untitled)',
    tooltip: match.cwd ?? '',
    line: `${workspaceName(match.cwd, roots)} · ${shortAge(match.modified_ms ?? 0, now)} · ${total} ${total === 1 ? 'match' : 'matches'}`,
    hits: (Array.isArray(match.hits) ? match.hits : []).map((hit) => ({
      role: hit.role === 'user' ? 'you' : 'claude',
      html: markHtml(hit.snippet, query),
    })),
  };
}

export function fileCard(touch, { query, roots, now }) {
  return {
    id: touch.id,
    title: String(touch.title ?? '').trim() || '(untitled)',
    tooltip: touch.cwd ?? '',
    line: `${workspaceName(touch.cwd, roots)} · ${shortAge(touch.last_ms ?? 0, now)} · edited ${touch.edits ?? 0}×, read ${touch.reads ?? 0}×`,
    paths: (Array.isArray(touch.paths) ? touch.paths : []).map((path) => markHtml(path, query)),
  };
}

// A by-file result opens as a conversation result would, with no hits.
export function asConversation(touch) {
  return { id: touch.id, cwd: touch.cwd ?? '', title: touch.title ?? '', modified_ms: touch.modified_ms ?? 0, hits: [], total: 0 };
}
