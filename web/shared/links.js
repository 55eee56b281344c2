// Web addresses in plain text, and where a document's links and pictures lead.
import { dirName, isMarkdownPath } from './paths.js';

const WEB_ADDRESS = /https?:\/\/[^\s<>"'`]+/g;
const TRAILING_PUNCTUATION = /[.,;:!?]$/;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;

function count(text, char) {
  return text.split(char).length - 1;
}

// Sentence punctuation and an unbalanced closing parenthesis are not part of the address.
function trimAddress(url) {
  for (;;) {
    if (TRAILING_PUNCTUATION.test(url)) url = url.slice(0, -1);
    else if (url.endsWith(')') && count(url, ')') > count(url, '(')) url = url.slice(0, -1);
    else return url;
  }
}

export function splitLinks(text) {
  const source = String(text ?? '');
  const parts = [];
  let last = 0;
  for (const match of source.matchAll(WEB_ADDRESS)) {
    const url = trimAddress(match[0]);
    if (!/^https?:\/\/./.test(url)) continue;
    if (match.index > last) parts.push(source.slice(last, match.index));
    parts.push({ url });
    last = match.index + url.length;
  }
  if (last < source.length) parts.push(source.slice(last));
  return parts;
}

function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// Paths are relative to the documents' root; null when a ".." climbs above it.
function resolvePath(docPath, target) {
  const start = target.startsWith('/') ? [] : dirName(docPath).split('/');
  const parts = [];
  for (const part of [...start, ...target.replace(/\\/g, '/').split('/')]) {
    if (part === '' || part === '.') continue;
    if (part !== '..') parts.push(part);
    else if (parts.length === 0) return null;
    else parts.pop();
  }
  return parts.join('/');
}

function splitTarget(text) {
  const cut = text.search(/[?#]/);
  const path = cut < 0 ? text : text.slice(0, cut);
  const hashAt = text.indexOf('#');
  return { path: decode(path), hash: hashAt < 0 ? '' : decode(text.slice(hashAt + 1)) };
}

export function resolveDocLink(docPath, link) {
  const text = String(link ?? '').trim();
  if (!text) return { kind: 'none' };
  if (text.startsWith('#')) return { kind: 'anchor', hash: decode(text.slice(1)) };
  if (text.startsWith('//')) return { kind: 'external', url: `https:${text}` };
  const scheme = SCHEME.exec(text);
  if (scheme) {
    return /^(https?|mailto)$/i.test(scheme[1]) ? { kind: 'external', url: text } : { kind: 'none' };
  }
  const { path, hash } = splitTarget(text);
  const resolved = resolvePath(docPath, path);
  if (!resolved) return { kind: 'none' };
  return isMarkdownPath(resolved) ? { kind: 'doc', path: resolved, hash } : { kind: 'file', path: resolved };
}

export function resolveDocImage(docPath, source) {
  const text = String(source ?? '').trim();
  if (!text) return { kind: 'none' };
  if (text.startsWith('//')) return { kind: 'remote', url: `https:${text}` };
  const scheme = SCHEME.exec(text);
  if (scheme) return /^https?$/i.test(scheme[1]) ? { kind: 'remote', url: text } : { kind: 'none' };
  const resolved = resolvePath(docPath, splitTarget(text).path);
  return resolved ? { kind: 'local', path: resolved } : { kind: 'none' };
}
