import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModule, PRELOAD_ERROR_EVENT } from '../../../web/shared/model.js';

// Just enough of a page: <link> elements that "load" unless their address is in `broken`.
function fakePage(broken = []) {
  const added = [];
  const page = new EventTarget();
  page.CustomEvent = CustomEvent;
  page.document = {
    head: {
      appendChild(link) {
        added.push(link);
        queueMicrotask(() => (broken.includes(link.href) ? link.onerror() : link.onload()));
      },
    },
    createElement: () => ({}),
  };
  return { page, added };
}

test('loadModule preloads each style sheet and script once, then imports', async () => {
  const { page, added } = fakePage();
  const module = { ok: true };
  assert.equal(await loadModule(async () => module, ['/assets/editor.css', '/assets/lang.js'], page), module);
  await loadModule(async () => module, ['/assets/lang.js', '/assets/other.js'], page);
  assert.deepEqual(added.map((l) => [l.rel, l.href]), [
    ['stylesheet', '/assets/editor.css'],
    ['modulepreload', '/assets/lang.js'],
    ['modulepreload', '/assets/other.js'],
  ]);
});

test('a failed preload fails the load unless the page cancels its event', async () => {
  const { page } = fakePage(['/assets/gone.js']);
  let imported = 0;
  const importer = async () => ++imported;
  const seen = [];
  page.addEventListener(PRELOAD_ERROR_EVENT, (event) => seen.push(event.detail.message));
  await assert.rejects(loadModule(importer, ['/assets/gone.js'], page), /gone\.js/);
  assert.equal(imported, 0);

  page.addEventListener(PRELOAD_ERROR_EVENT, (event) => event.preventDefault());
  assert.equal(await loadModule(importer, ['/assets/gone.js'], page), 1);
  assert.equal(seen.length, 2);
});
