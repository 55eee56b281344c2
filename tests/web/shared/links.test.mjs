import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolveDocLink, resolveDocImage, splitLinks } from '../../../web/shared/model.js';

test('resolveDocLink from docs/guide.md', () => {
  const cases = [
    ['../README.md#Intro', { kind: 'doc', path: 'README.md', hash: 'Intro' }],
    ['../../x.md', { kind: 'none' }],
    ['img/a.png?raw=1', { kind: 'file', path: 'docs/img/a.png' }],
    ['./sub/../other.MD', { kind: 'doc', path: 'docs/other.MD', hash: '' }],
    ['/src/main.c', { kind: 'file', path: 'src/main.c' }],
    ['my%20notes.md#Two%20Words', { kind: 'doc', path: 'docs/my notes.md', hash: 'Two Words' }],
    ['bad%zz.md', { kind: 'doc', path: 'docs/bad%zz.md', hash: '' }],
    ['sub\\win.md', { kind: 'doc', path: 'docs/sub/win.md', hash: '' }],
    ['#Set%20up', { kind: 'anchor', hash: 'Set up' }],
    ['  ', { kind: 'none' }],
    ['//cdn.example.com/x', { kind: 'external', url: 'https://cdn.example.com/x' }],
    ['HTTPS://example.com', { kind: 'external', url: 'HTTPS://example.com' }],
    ['mailto:a@b.c', { kind: 'external', url: 'mailto:a@b.c' }],
    ['ftp://host/file', { kind: 'none' }],
    ['javascript:alert(1)', { kind: 'none' }],
  ];
  for (const [link, expected] of cases) assert.deepEqual(resolveDocLink('docs/guide.md', link), expected, link);
});

test('resolveDocImage: remote only over http and https, local paths stay inside the root', () => {
  const cases = [
    ['pics/a.png?v=2#x', { kind: 'local', path: 'docs/pics/a.png' }],
    ['../../a.png', { kind: 'none' }],
    ['http://e.com/a.png', { kind: 'remote', url: 'http://e.com/a.png' }],
    ['//e.com/a.png', { kind: 'remote', url: 'https://e.com/a.png' }],
    ['data:image/png;base64,AAAA', { kind: 'none' }],
    ['', { kind: 'none' }],
  ];
  for (const [source, expected] of cases) assert.deepEqual(resolveDocImage('docs/guide.md', source), expected, source);
});

test('splitLinks leaves sentence punctuation and unbalanced parentheses out of the address', () => {
  const cases = [
    ['See the guide (https://e.com/guide).', ['See the guide (', { url: 'https://e.com/guide' }, ').']],
    ['https://en.wikipedia.org/wiki/Foo_(bar), ok?', [{ url: 'https://en.wikipedia.org/wiki/Foo_(bar)' }, ', ok?']],
    ['a http://x.io/p?q=1! b "https://y.io"', ['a ', { url: 'http://x.io/p?q=1' }, '! b "', { url: 'https://y.io' }, '"']],
    ['<https://x.io/a>`', ['<', { url: 'https://x.io/a' }, '>`']],
    ['no links, just ftp://x', ['no links, just ftp://x']],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(splitLinks(text), expected, text);
});
