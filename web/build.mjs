// Bundles the pages into the output folder (default ../build/web): one bundle per page entry,
// with the HTML and CSS beside it.
import { build } from 'esbuild';
import { cpSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outArg = process.argv.indexOf('--out');
const out = resolve(outArg > 0 ? process.argv[outArg + 1] : join(here, '..', 'build', 'web'));

const pages = [{ name: 'desktop', entry: 'desktop/main.js' }];

for (const page of pages) {
  const target = join(out, page.name);
  mkdirSync(target, { recursive: true });
  await build({
    entryPoints: [join(here, page.entry)],
    bundle: true,
    format: 'esm',
    target: 'es2022',
    minify: true,
    sourcemap: false,
    outfile: join(target, 'main.js'),
    logLevel: 'warning',
  });
  for (const file of readdirSync(join(here, page.name))) {
    if (file.endsWith('.html') || file.endsWith('.css')) cpSync(join(here, page.name, file), join(target, file));
  }
}
