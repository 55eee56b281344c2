// Prints each import between the pages' own modules as "file:line:spec:target", read from the
// bundler's own graph, so every import it would follow is seen however it is written (split over
// lines, in a template literal, as require()). A pattern import (`./${name}.js`) is given once per
// module it takes. Run from the root of a tree; the modules are web/{shared,desktop,phone}/**/*.js.
// Usage: node web-imports.mjs <esbuild module>
import { readdirSync, readFileSync } from 'node:fs';
import { join, posix } from 'node:path';

const { build } = await import(process.argv[2]);
const roots = ['web/shared', 'web/desktop', 'web/phone'];

// The files below a folder whose names pass `keep`, node_modules aside.
function filesBelow(folder, keep) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return [];
  }
  return entries.flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : filesBelow(path, keep);
    return keep(entry.name) ? [path] : [];
  });
}

// A pattern of esbuild's ("../git/**/*.js") as a regular expression over paths.
function patternRegExp(pattern) {
  const parts = pattern.split(/(\*\*\/|\*)/).map((part) => {
    if (part === '**/') return '(?:.*/)?';
    if (part === '*') return '[^/]*';
    return part.replace(/[.+?^${}()|[\]\\]/g, '\\$&');
  });
  return new RegExp(`^${parts.join('')}$`);
}

// The line of the n-th string (0-based) in `source` that holds `spec`, else of the first. A pattern's
// string is its part before the first "*", ended by a quote or a "${".
function lineOf(source, spec, n) {
  const pattern = spec.includes('*');
  const text = (pattern ? spec.split('*')[0] : spec).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const strings = new RegExp(`['"\`]${text}${pattern ? '(?:[\'"\`]|\\$\\{)' : '[\'"\`]'}`, 'g');
  const starts = [...source.matchAll(strings)].map((match) => match.index);
  const at = starts[n] ?? starts[0] ?? 0;
  return source.slice(0, at).split('\n').length;
}

const modules = roots.flatMap((root) => filesBelow(root, (name) => name.endsWith('.js'))).sort();
// The bundler says what it could not read (logLevel error); the stack of its exception adds nothing.
const result = await build({
  entryPoints: modules,
  bundle: true,
  write: false,
  metafile: true,
  format: 'esm',
  outdir: 'out',
  packages: 'external',
  loader: { '.png': 'empty', '.svg': 'empty', '.woff2': 'empty' },
  logLevel: 'error',
}).catch(() => process.exit(1));

const lines = []; // [file, line, text]
for (const file of modules) {
  const input = result.metafile.inputs[file];
  if (!input) continue;
  const source = readFileSync(file, 'utf8');
  const seen = new Map();
  for (const record of input.imports) {
    const spec = record.original ?? record.path;
    if (record.external && !record.path.includes('*')) continue; // a package, not ours
    const n = seen.get(spec) ?? 0;
    seen.set(spec, n + 1);
    const line = lineOf(source, spec, n);
    if (!record.path.includes('*')) {
      lines.push([file, line, `${spec}:${record.path}`]);
      continue;
    }
    // esbuild takes every module the pattern matches, from the importing module's folder.
    const pattern = posix.normalize(posix.join(posix.dirname(file), record.path));
    const matcher = patternRegExp(pattern);
    const taken = filesBelow(posix.dirname(pattern.split('*')[0] + 'x'), () => true).filter((path) => matcher.test(path));
    for (const target of taken) lines.push([file, line, `${spec}:${target}`]);
  }
}
// In the order of the source: the metafile lists a pattern import after the others.
lines.sort((a, b) => (a[0] === b[0] ? a[1] - b[1] : a[0] < b[0] ? -1 : 1));
if (lines.length) console.log(lines.map((line) => line.join(':')).join('\n'));
