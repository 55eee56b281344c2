// Bundles the pages into the output folder (default ../build/web): one bundle per page entry,
// with the HTML and CSS beside it. Modules a page imports on first use (import()) become chunks
// of their own in its "chunks" folder, which the embedding step takes like every other file.
import { build } from 'esbuild';
import { cpSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outArg = process.argv.indexOf('--out');
const out = resolve(outArg > 0 ? process.argv[outArg + 1] : join(here, '..', 'build', 'web'));

const pages = [{ name: 'desktop', entry: 'desktop/main.js' }];

for (const page of pages) {
  const target = join(out, page.name);
  mkdirSync(target, { recursive: true });
  // Chunk names carry a hash: the ones of an earlier build would otherwise stay and be embedded.
  rmSync(join(target, 'chunks'), { recursive: true, force: true });
  await build({
    entryPoints: { main: join(here, page.entry) },
    bundle: true,
    splitting: true,
    format: 'esm',
    target: 'es2022',
    minify: true,
    sourcemap: false,
    outdir: target,
    entryNames: '[name]',
    chunkNames: 'chunks/[name]-[hash]',
    logLevel: 'warning',
  });
  for (const file of readdirSync(join(here, page.name))) {
    if (file.endsWith('.html') || file.endsWith('.css')) cpSync(join(here, page.name, file), join(target, file));
  }
}
