// How the page compares folders. On Linux the file system decides: "/" is the only
// separator and letter case counts; elsewhere "/" and "\" are one and case is ignored.
import { pathsIgnoreCase } from '../../shared/model.js';

function separator() {
  return pathsIgnoreCase() ? '\\' : '/';
}

export function pathKey(path) {
  let text = String(path ?? '');
  if (pathsIgnoreCase()) return text.replace(/\//g, '\\').replace(/\\+$/, '').toLowerCase();
  if (text.length > 1) text = text.replace(/\/+$/, '') || '/';
  return text;
}

// Whether `path` is `folder` or lies below it.
export function isAtOrInside(path, folder) {
  const inner = pathKey(path);
  const outer = pathKey(folder);
  if (!outer) return false;
  if (inner === outer) return true;
  const sep = separator();
  return inner.startsWith(outer.endsWith(sep) ? outer : outer + sep);
}

export function rootOf(path, roots) {
  let best = null;
  for (const root of roots ?? []) {
    if (!isAtOrInside(path, root)) continue;
    if (best === null || pathKey(root).length > pathKey(best).length) best = root;
  }
  return best ?? path;
}

export function shortName(path) {
  const text = String(path ?? '');
  if (!pathsIgnoreCase()) return text.replace(/\/+$/, '').split('/').pop() || text;
  return text.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || text;
}

// "src/ui/app.js" -> {folder: "src/ui/", name: "app.js"}.
export function splitPath(path) {
  const text = String(path ?? '');
  const cut = text.lastIndexOf('/');
  return { folder: cut < 0 ? '' : text.slice(0, cut + 1), name: text.slice(cut + 1) };
}

// The key of an edited file: "/" separators, lower-cased (the code view shares these keys).
export function editFileKey(path) {
  return String(path).replace(/\\/g, '/').toLowerCase();
}
