// The Docs pane and the document view in the real window: a terminal session's repository is
// listed, its README opens, web pictures wait for the click, code is coloured, links and Alt+Left.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { exe, sleep, tempHome, waitFor, startWindow } from './support.mjs';

const SESSION = '5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a';
// A 1x1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

function hook(home, event) {
  return new Promise((resolve, reject) => {
    const env = { ...home.env };
    delete env.TALLOWBROOK_TAB;
    const child = spawn(exe, ['--hook'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => resolve(code));
    child.stdin.end(JSON.stringify(event));
  });
}

// Counts every connection made to it; answers every request with the picture.
function pictureServer() {
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'image/png', 'content-length': PNG.length });
    response.end(PNG);
  });
  const counted = { connections: 0, server };
  server.on('connection', () => counted.connections++);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ ...counted, port: server.address().port, get count() { return counted.connections; } })));
}

function readme(port) {
  const filler = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} of the read-me, long enough to make the page scroll.`).join('\n\n');
  return `# Read me

![remote](http://127.0.0.1:${port}/pic.png)

\`\`\`python
def hello(name):
    return "hello " + name
\`\`\`

${filler}

Go on to [the other document](docs/a.md).

${filler}
`;
}

describe('the Docs pane and the document view', () => {
  const home = tempHome();
  const repo = join(home.root, 'work', 'repo');
  let driver;
  let pictures;

  const js = (body, args = []) => driver.run(body, args);

  before(async () => {
    pictures = await pictureServer();
    mkdirSync(join(repo, 'docs'), { recursive: true });
    assert.equal(spawnSync('git', ['init', '-q'], { cwd: repo, env: home.env }).status, 0);
    writeFileSync(join(repo, 'README.md'), readme(pictures.port));
    writeFileSync(join(repo, 'docs', 'a.md'), '# A\n\nThe other document.\n');
    driver = await startWindow(home, { ready: '#rail [data-pane]' });
  });

  after(async () => {
    await driver?.stop();
    pictures?.server.close();
  });

  test('lists the repository of a session in a terminal and opens its README', async () => {
    assert.equal(await hook(home, { hook_event_name: 'SessionStart', session_id: SESSION, cwd: repo, source: 'startup' }), 0);
    await waitFor('the session row', () => js(`done(Boolean(document.querySelector('.row[data-id="${SESSION}"]')))`));
    await js(`document.querySelector('#rail [data-pane="docs"]').click(); done(true);`);
    const listed = await waitFor('README.md in the pane', () =>
      js(`const files = [...document.querySelectorAll('#pane-docs [data-file]')].map((b) => b.dataset.file);
          done(files.includes('README.md') && { files, actions: document.getElementById('panelActions').textContent });`),
    );
    assert.deepEqual([...listed.files].sort(), ['README.md', 'docs/a.md']);
    assert.match(listed.actions, /＋ Folder/);
    await js(`document.querySelector('#pane-docs [data-file="README.md"]').click(); done(true);`);
    const shown = await waitFor('the rendered README', () =>
      js(`const view = document.getElementById('docview');
          done(!view.hidden && document.querySelector('#dvBody h1')?.textContent === 'Read me' &&
               { crumb: document.getElementById('dvCrumb').textContent, marked: Boolean(document.querySelector('#pane-docs .doc-file.on')) });`),
    );
    assert.equal(shown.crumb, 'repo/README.md');
    assert.equal(shown.marked, true);
  });

  test('a web picture is fetched only after the click', async () => {
    await sleep(800);
    assert.equal(pictures.count, 0, 'nothing was requested before the click');
    const button = await js(`const b = document.getElementById('dvRemote'); done({ hidden: b.hidden, text: b.textContent });`);
    assert.deepEqual(button, { hidden: false, text: 'Load 1 remote picture' });
    await js(`document.getElementById('dvRemote').click(); done(true);`);
    await waitFor('the picture', () => js(`done(document.querySelector('#dvBody img')?.complete === true && document.querySelector('#dvBody img').naturalWidth === 1)`));
    assert.equal(pictures.count, 1);
    assert.equal(await js(`done(document.getElementById('dvRemote').hidden)`), true);
  });

  test('a fenced python block is coloured by highlight.js', async () => {
    const colours = await waitFor('coloured code', () =>
      js(`const code = document.querySelector('#dvBody pre code.language-python');
          done(code?.classList.contains('hljs') && [...code.querySelectorAll('[class^="hljs-"]')].map((s) => s.className));`),
    );
    assert.ok(colours.includes('hljs-keyword'), colours.join(' '));
  });

  test('following a link and Alt+Left come back to the old scroll position', async () => {
    const before = await js(`const s = document.getElementById('dvScroll'); s.scrollTop = 700; done(s.scrollTop);`);
    assert.ok(before > 600, `the page scrolls (${before})`);
    await js(`[...document.querySelectorAll('#dvBody a')].find((a) => a.getAttribute('href') === 'docs/a.md').click(); done(true);`);
    await waitFor('docs/a.md', () => js(`done(document.querySelector('#dvBody h1')?.textContent === 'A' && document.getElementById('dvCrumb').textContent)`));
    assert.equal(await js(`done(document.getElementById('dvBack').disabled)`), false);
    await driver.request('POST', `/session/${driver.session}/actions`, {
      actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: '\uE00A' }, { type: 'keyDown', value: '\uE012' }, { type: 'keyUp', value: '\uE012' }, { type: 'keyUp', value: '\uE00A' }] }],
    });
    const back = await waitFor('the README again', () =>
      js(`done(document.querySelector('#dvBody h1')?.textContent === 'Read me' && document.getElementById('dvScroll').scrollTop)`),
    );
    assert.ok(Math.abs(back - before) <= 2, `scrolled to ${back}, was ${before}`);
  });

  test('the search inside the files opens the document at the found place', async () => {
    await js(`document.getElementById('dvClose').click(); done(true);`);
    await js(`const box = document.getElementById('docFilter'); document.getElementById('docMode').click();
              box.value = 'PARAGRAPH 42 of'; box.dispatchEvent(new Event('input')); done(true);`);
    const found = await waitFor('the search answer', () =>
      js(`const hits = [...document.querySelectorAll('#pane-docs .doc-hit')];
          done(hits.length > 0 && { hits: hits.length, marks: [...hits[0].querySelectorAll('mark')].map((m) => m.textContent),
                                    last: document.querySelector('#pane-docs .doc-note:last-child')?.textContent });`),
    );
    assert.equal(found.hits, 2, 'the line is twice in README.md');
    assert.deepEqual(found.marks, ['Paragraph 42 of']);
    assert.equal(found.last, '1 of 2 files hold it.');
    await js(`document.querySelectorAll('#pane-docs .doc-hit')[1].click(); done(true);`);
    const marked = await waitFor('the marks', () =>
      js(`const bar = document.getElementById('dvFind');
          done(!bar.hidden && document.querySelectorAll('#dvBody mark.tb-find').length === 2 && document.getElementById('dvFindN').textContent);`),
    );
    assert.equal(marked, '1 of 2');
    await js(`document.querySelector('#dvFind [data-find="next"]').click(); done(true);`);
    assert.equal(await js(`done(document.getElementById('dvFindN').textContent)`), '2 of 2');
    await js(`document.querySelector('#dvFind [data-find="clear"]').click(); done(true);`);
    assert.deepEqual(await js(`done([document.getElementById('dvFind').hidden, document.querySelectorAll('#dvBody mark').length])`), [true, 0]);
  });
});
