import { test } from 'node:test';
import assert from 'node:assert/strict';
import { miniMarkdown as markdownFragment } from '../../../web/shared/model.js';

// The markup as text, for the assertions.
const miniMarkdown = (text, options) => String(markdownFragment(text, options));

const chartBlock = (description) => '```chart\n' + JSON.stringify(description) + '\n```';
const count = (html, pattern) => (html.match(pattern) ?? []).length;

test('raw HTML never passes: text, code and table cells are escaped', () => {
  assert.equal(miniMarkdown('<script>x</script>'), '<p>&lt;script&gt;x&lt;/script&gt;</p>');
  assert.equal(miniMarkdown('```\n<b>"a" & \'b\'</b>\n```'), '<pre><code>&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;</code></pre>');
  const table = miniMarkdown('| a | b |\n|---|---|\n| <i>x</i> | `<u>` |');
  assert.ok(!table.includes('<i>') && !table.includes('<u>'), table);
});

test('links: only http and https become anchors, and their address cannot break out', () => {
  assert.equal(
    miniMarkdown('see [the docs](https://example.com/a?b=1&c=2)'),
    '<p>see <a href="https://example.com/a?b=1&amp;c=2" data-ext="1">the docs</a></p>',
  );
  for (const text of ['[x](javascript:alert(1))', '[x](data:text/html,hi)', '[x](ftp://host/f)']) {
    assert.ok(!miniMarkdown(text).includes('<a '), text);
  }
  const html = miniMarkdown('[x](https://e.com/"onmouseover="alert(1))');
  assert.ok(!/href="[^"]*"onmouseover/.test(html), html);
});

test('chart texts from a report are escaped: title, labels, series names and tooltips', () => {
  const evil = '<img onerror=x>';
  for (const type of ['line', 'bar']) {
    const html = miniMarkdown(chartBlock({ type, title: evil, labels: [evil, 'b'], series: [{ name: evil, values: [1, 2] }, { name: 's2', values: [3, 4] }] }));
    assert.ok(html.includes('<svg'), type);
    assert.ok(!html.includes('<img'), type);
    assert.ok(html.includes('&lt;img onerror=x&gt;: 1'), `${type} tooltip`);
    assert.equal(count(html, /&lt;img onerror=x&gt;/g), 5, `${type}: title, label, two tooltips, legend`);
  }
});

test('a chart block that cannot be drawn falls back to a code block of its text', () => {
  const cases = [
    { labels: ['a'], series: [] },
    { labels: 'a', series: [{ name: 's', values: [1] }] },
    { labels: ['a'], series: [{ name: 's' }] },
    [1, 2],
  ];
  for (const description of cases) {
    const html = miniMarkdown(chartBlock(description));
    assert.ok(html.startsWith('<pre><code>') && !html.includes('<svg'), JSON.stringify(description));
  }
  assert.ok(miniMarkdown('```chart\n{not json\n```').startsWith('<pre><code>{not json'));
});

test('a line chart: 640 x 220, one polyline and one dot per value', () => {
  const html = miniMarkdown(chartBlock({ type: 'line', labels: ['mon', 'tue', 'wed'], series: [{ name: 'runs', values: [1, 'x', 3] }] }));
  assert.match(html, /^<figure class="chart"><svg[^>]* viewBox="0 0 640 220"/);
  assert.equal(count(html, /<polyline /g), 1);
  assert.equal(count(html, /<circle [^>]*r="2.5"/g), 3);
  // x = 46 + 582 (i + 0.5) / 3; a value that is not a number counts as 0 (y 186); top 3 gives y 26
  assert.match(html, /points="143,132.67 337,186 531,26"/);
  assert.ok(html.includes('<title>tue: 0</title>'));
  assert.ok(!html.includes('<rect'), 'one series: no legend squares');
});

test('a bar chart: slots side by side, one pixel narrower bars, grid labelled in thousands', () => {
  const html = miniMarkdown(chartBlock({ type: 'column', labels: ['a', 'b'], series: [{ name: 'x', values: [1234, 10] }, { name: 'y', values: [500, 20] }] }));
  assert.match(html, /viewBox="0 0 640 220"/);
  // slot = 582 / 2 * 0.7 / 2 = 101.85; bars 100.85 wide, rising from y 186
  const bars = [...html.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" rx="2"/g)];
  assert.equal(bars.length, 4);
  assert.deepEqual(bars.map((b) => b[3]), ['100.85', '100.85', '100.85', '100.85']);
  assert.equal(Number(bars[0][2]) + Number(bars[0][4]), 186);
  assert.equal(Number((bars[2][1] - bars[0][1]).toFixed(2)), 101.85, 'the second series sits right of the first');
  // m = 1234 gives the axis top 2000
  for (const label of ['>0<', '>500<', '>1k<', '>1.5k<', '>2k<']) assert.ok(html.includes(label), label);
  assert.equal(count(html, /class="chart-s1"/g), 3, 'two bars and a legend square');
});

test('every ceil(n / 12)-th label is written under the axis', () => {
  const labels = Array.from({ length: 25 }, (_, i) => `L${i}`);
  const html = miniMarkdown(chartBlock({ type: 'line', labels, series: [{ name: 's', values: [] }] }));
  assert.equal(count(html, /y="202"/g), 9);
  assert.ok(html.includes('>L0<') && html.includes('>L3<') && !html.includes('>L1<'));
});

// A phone shows the 640-wide drawing at about half its size and asks for text twice as large.
test('a chart with larger text makes room for it: axis labels below the plot and far enough apart', () => {
  const labels = Array.from({ length: 12 }, (_, i) => `2026-05-${String(i + 1).padStart(2, '0')}`);
  const html = miniMarkdown(chartBlock({ labels, series: [{ name: 'runs', values: [3000] }, { name: 'fails', values: [2] }] }), { chartTextSize: 22 });
  assert.match(html, /viewBox="0 0 640 220" role="img" font-size="22"/);
  const base = Math.max(...[...html.matchAll(/<line [^>]*y1="([\d.]+)"/g)].map((m) => Number(m[1])));
  const axis = [...html.matchAll(/<text x="([\d.]+)" y="([\d.]+)" text-anchor="middle"/g)].map((m) => ({ x: Number(m[1]), y: Number(m[2]) }));
  assert.ok(axis.length > 1 && axis.length < 12, `${axis.length} labels`);
  for (const { y } of axis) assert.ok(y - 22 >= base && y <= 220, `a label at ${y}, the plot ending at ${base}`);
  // Ten characters of 22-unit text take about 130 units.
  for (let i = 1; i < axis.length; i++) assert.ok(axis[i].x - axis[i - 1].x >= 130, `labels ${axis[i].x - axis[i - 1].x} apart`);
  const grid = [...html.matchAll(/<text x="([\d.]+)" [^>]*text-anchor="end" dominant-baseline/g)].map((m) => Number(m[1]));
  assert.ok(grid.every((x) => x >= 4 * 0.6 * 22), 'the grid label "1.5k" fits left of the plot');
});

test('blocks: headings one level down, tables with numeric cells, lists, paragraphs', () => {
  assert.equal(miniMarkdown('# One\r\n#### Four\r\n##### five'), '<h2>One</h2><h5>Four</h5><p>##### five</p>');
  assert.equal(
    miniMarkdown('| name | cost |\n|:--|--:|\n| a | $1 |\n| b | -1,5% |\n\nafter'),
    '<table><thead><tr><th>name</th><th>cost</th></tr></thead><tbody><tr><td>a</td><td>$1</td></tr><tr><td>b</td><td class="n">-1,5%</td></tr></tbody></table><p>after</p>',
  );
  assert.equal(miniMarkdown('1. one\n  - two\n\n* three'), '<ol><li>one</li><li>two</li></ol><ul><li>three</li></ul>');
  assert.equal(miniMarkdown('a\nb\n# c'), '<p>a<br>b</p><h2>c</h2>');
  assert.equal(miniMarkdown('a | b\nno separator'), '<p>a | b<br>no separator</p>');
});

test('inline: code spans keep their text, bold, italic only where it starts a word', () => {
  assert.equal(miniMarkdown('`a *b* **c**` **bold** *it* (*x*)'), '<p><code>a *b* **c**</code> <strong>bold</strong> <em>it</em> (<em>x</em>)</p>');
  assert.equal(miniMarkdown('2*3*4 and * not'), '<p>2*3*4 and * not</p>');
});
