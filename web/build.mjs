// Bundles the pages into the output folder (default ../build/web): one bundle per page entry,
// with the HTML and CSS beside it. Modules a page imports on first use (import()) become chunks
// of their own in its "chunks" folder, which the embedding step takes like every other file.
import { build } from 'esbuild';
import { cpSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outArg = process.argv.indexOf('--out');
const out = resolve(outArg > 0 ? process.argv[outArg + 1] : join(here, '..', 'build', 'web'));

const pages = [{ name: 'desktop', entry: 'desktop/main.js' }];

// The chunks a page's entry imports at its top are asked for with the page, not once the entry has
// been read: one round of fetches less before its first frame. (esbuild's paths are the working
// folder's.)
function withPreloads(html, result, entryFile, target) {
  const entry = Object.values(result.metafile.outputs).find((info) => info.entryPoint && resolve(info.entryPoint) === entryFile);
  const script = '<script type="module" src="main.js">';
  if (!entry || !html.includes(script)) return html;
  const links = entry.imports
    .filter((imported) => imported.kind === 'import-statement')
    .map((imported) => `<link rel="modulepreload" href="${relative(target, resolve(imported.path))}">\n  `)
    .join('');
  return html.replace(script, links + script);
}

for (const page of pages) {
  const target = join(out, page.name);
  mkdirSync(target, { recursive: true });
  // Chunk names carry a hash: the ones of an earlier build would otherwise stay and be embedded.
  rmSync(join(target, 'chunks'), { recursive: true, force: true });
  const result = await build({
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
    metafile: true,
    logLevel: 'warning',
  });
  for (const file of readdirSync(join(here, page.name))) {
    if (file.endsWith('.css')) cpSync(join(here, page.name, file), join(target, file));
    if (file.endsWith('.html')) writeFileSync(join(target, file), withPreloads(readFileSync(join(here, page.name, file), 'utf8'), result, join(here, page.entry), target));
  }
}

// The phone web app, at the paths the gateway serves: phone.html, phone-sw.js and phone/ as they are,
// everything else under assets/ with a content hash in its name. The shared module is a file of its
// own that the app imports; the terminal and its style sheet load with the first console.
const phoneOut = join(out, 'phone');
rmSync(phoneOut, { recursive: true, force: true });
mkdirSync(join(phoneOut, 'phone'), { recursive: true });
const assets = join(phoneOut, 'assets');
const hashed = {
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  outdir: assets,
  entryNames: '[name]-[hash]',
  assetNames: '[name]-[hash]',
  metafile: true,
  logLevel: 'warning',
};
const outputName = (result, entry) => {
  for (const [file, info] of Object.entries(result.metafile.outputs)) {
    if (info.entryPoint && info.entryPoint.endsWith(entry)) return file.split('/').pop();
  }
  throw new Error(`no output for ${entry}`);
};

const model = await build({ ...hashed, entryPoints: { model: join(here, 'shared/model.js') } });
const modelFile = outputName(model, 'shared/model.js');
const styles = await build({
  ...hashed,
  entryPoints: { phone: join(here, 'phone/phone.css'), xterm: join(here, 'node_modules/@xterm/xterm/css/xterm.css') },
});
const xtermCss = outputName(styles, 'xterm/css/xterm.css');
const sharedModel = {
  name: 'shared-model',
  setup(b) {
    b.onResolve({ filter: /shared\/model\.js$/ }, () => ({ path: `./${modelFile}`, external: true }));
  },
};
const app = await build({
  ...hashed,
  entryPoints: { phone: join(here, 'phone/main.js') },
  splitting: true,
  chunkNames: '[name]-[hash]',
  define: { XTERM_CSS: JSON.stringify(`/assets/${xtermCss}`) },
  plugins: [sharedModel],
});
const appFile = outputName(app, 'phone/main.js');
const styleFile = outputName(styles, 'phone/phone.css');
await build({
  entryPoints: [join(here, 'phone/sw.js')],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  minify: true,
  outfile: join(phoneOut, 'phone-sw.js'),
  logLevel: 'warning',
});
const page = readFileSync(join(here, 'phone/phone.html'), 'utf8')
  .replaceAll('{script}', `/assets/${appFile}`)
  .replaceAll('{model}', `/assets/${modelFile}`)
  .replaceAll('{style}', `/assets/${styleFile}`);
writeFileSync(join(phoneOut, 'phone.html'), page);
for (const file of ['manifest.webmanifest', 'icon-256.png', 'icon-512.png']) {
  cpSync(join(here, 'phone', file), join(phoneOut, 'phone', file));
}
