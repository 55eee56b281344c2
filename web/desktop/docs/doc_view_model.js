// The document view's logic without the DOM: the back stack, paths, and the texts of its bar.
import { formatSize } from '../../shared/model.js';
import { shortAge } from '../core/places.js';

export const BACK_LIMIT = 50;
export const PICTURE_CACHE_LIMIT = 40;
export const MAX_FIND_MARKS = 2000;
export const LONGEST_COLOURED_BLOCK = 60000;
export const COLOUR_SLICE_MS = 12;

// The stack grows by one; the oldest entry goes when it would hold more than the limit.
export function pushBack(stack, entry) {
  const next = [...stack, entry];
  return next.length > BACK_LIMIT ? next.slice(next.length - BACK_LIMIT) : next;
}

export function fullPath(root, path) {
  return `${String(root).replace(/\/+$/, '')}/${path}`;
}

// The ids an anchor may stand for, in the order they are tried.
export function anchorIds(anchor) {
  return [`user-content-${anchor}`, `user-content-${anchor.toLowerCase()}`, anchor];
}

export function metaText(size, modifiedMs, now) {
  const age = shortAge(modifiedMs, now);
  return age === 'now' ? `${formatSize(size)}, changed just now` : `${formatSize(size)}, changed ${age} ago`;
}

export function truncatedNote(size) {
  return `This file is ${formatSize(size)}. Only its first 3 MB is shown - open it in your editor for the rest.`;
}

export function remoteButtonText(count) {
  return count === 1 ? 'Load 1 remote picture' : `Load ${count} remote pictures`;
}

export function remotePictureTitle(url) {
  let host = url;
  try {
    host = new URL(url).host;
  } catch {
    // the address as it is
  }
  return `A picture on the web (${host}), not loaded. Use "Load remote pictures" to fetch the pictures of this file.`;
}

export function findCount(index, count) {
  return count === 0 ? 'not in the text shown' : `${index + 1} of ${count}`;
}

export function findTitle(query, count) {
  const quoted = `"${query}"`;
  return count === 0 ? `${quoted} is in the file, but not in the words this page shows (a link's address, for one)` : quoted;
}

export function wrapIndex(index, count, step) {
  return count === 0 ? 0 : (((index + step) % count) + count) % count;
}

export function linkTitle(target) {
  if (target.kind === 'external') return target.url;
  if (target.kind === 'doc') return target.hash ? `${target.path}#${target.hash}` : target.path;
  if (target.kind === 'file') return `${target.path} - opens in your editor`;
  return null;
}

export function languageOf(className) {
  const match = /(?:^|\s)language-(\S+)/.exec(String(className ?? ''));
  return match ? match[1] : null;
}
