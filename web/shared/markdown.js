// A small Markdown renderer for job reports, plan texts and update notes.
// Every text is escaped before any markup is added, so no raw HTML passes.
import { escapeHtml, html, join, raw } from './html.js';
import { chartSvg, readChart } from './charts.js';

const FENCE = /^```/;
const HEADING = /^(#{1,4})\s+(.*)$/;
const LIST_ITEM = /^\s*([-*]|\d+\.)\s+(.*)$/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/;
const NUMBER_CELL = /^[+-]?(?=[\d.,]*\d)[\d.,]+%?$/;
const CODE_SPAN = /`([^`]+)`/;
const LINK = /\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/gi;

function isBlank(line) {
  return line.trim() === '';
}

function startsTable(lines, i) {
  return lines[i].includes('|') && i + 1 < lines.length && TABLE_SEPARATOR.test(lines[i + 1]);
}

function startsBlock(lines, i) {
  const line = lines[i];
  return isBlank(line) || FENCE.test(line) || HEADING.test(line) || startsTable(lines, i) || LIST_ITEM.test(line);
}

// Bold and italic on already escaped text.
function emphasis(text) {
  return text
    .replace(/\*\*([^*]+?)\*\*/g, '<strong>$1</strong>')
    .replace(/(^|[\s(])\*(?!\s)([^*]+?)\*/g, '$1<em>$2</em>');
}

function linksAndEmphasis(text) {
  let out = '';
  let last = 0;
  for (const match of text.matchAll(LINK)) {
    out += emphasis(text.slice(last, match.index));
    out += `<a href="${match[2]}" data-ext="1">${emphasis(match[1])}</a>`;
    last = match.index + match[0].length;
  }
  return out + emphasis(text.slice(last));
}

// The marks of one line work on its escaped text, so what they add is the only markup in it.
function inline(text) {
  // Odd parts of the split are code spans: nothing else applies inside them.
  const marked = escapeHtml(text)
    .split(CODE_SPAN)
    .map((part, i) => (i % 2 ? `<code>${part}</code>` : linksAndEmphasis(part)))
    .join('');
  return raw(marked);
}

function renderFence(lines, i, options) {
  const lang = lines[i].slice(3).trim().split(/\s+/)[0].toLowerCase();
  const body = [];
  let j = i + 1;
  while (j < lines.length && !FENCE.test(lines[j])) body.push(lines[j++]);
  const text = body.join('\n');
  const chart = lang === 'chart' ? parseChart(text) : null;
  const block = chart ? html`<figure class="chart">${chartSvg(chart, { textSize: options.chartTextSize })}</figure>` : html`<pre><code>${text}</code></pre>`;
  return { html: block, next: j + 1 };
}

function parseChart(text) {
  try {
    return readChart(JSON.parse(text));
  } catch {
    return null;
  }
}

function tableCells(line) {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|')) text = text.slice(0, -1);
  return text.split('|').map((cell) => cell.trim());
}

function tableCell(tag, cell) {
  const cls = NUMBER_CELL.test(cell) ? html` class="n"` : '';
  return html`<${tag}${cls}>${inline(cell)}</${tag}>`;
}

function renderTable(lines, i) {
  const head = tableCells(lines[i]).map((cell) => tableCell(raw('th'), cell));
  const rows = [];
  let j = i + 2;
  while (j < lines.length && lines[j].includes('|') && !isBlank(lines[j])) {
    rows.push(html`<tr>${tableCells(lines[j++]).map((cell) => tableCell(raw('td'), cell))}</tr>`);
  }
  return { html: html`<table><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`, next: j };
}

function renderList(lines, i) {
  const tag = raw(/^\d/.test(LIST_ITEM.exec(lines[i])[1]) ? 'ol' : 'ul');
  const items = [];
  let j = i;
  for (let m; j < lines.length && (m = LIST_ITEM.exec(lines[j])); j++) items.push(html`<li>${inline(m[2])}</li>`);
  return { html: html`<${tag}>${items}</${tag}>`, next: j };
}

function renderParagraph(lines, i) {
  const parts = [lines[i]];
  let j = i + 1;
  while (j < lines.length && !startsBlock(lines, j)) parts.push(lines[j++]);
  return { html: html`<p>${join(parts.map(inline), html`<br>`)}</p>`, next: j };
}

function renderBlock(lines, i, options) {
  const line = lines[i];
  if (FENCE.test(line)) return renderFence(lines, i, options);
  const heading = HEADING.exec(line);
  if (heading) {
    const tag = raw(`h${heading[1].length + 1}`);
    return { html: html`<${tag}>${inline(heading[2])}</${tag}>`, next: i + 1 };
  }
  if (startsTable(lines, i)) return renderTable(lines, i);
  if (LIST_ITEM.test(line)) return renderList(lines, i);
  return renderParagraph(lines, i);
}

// options.chartTextSize: the text size of charts, in units of their 640-wide drawing.
export function miniMarkdown(text, options = {}) {
  const lines = String(text ?? '').replace(/\r\n/g, '\n').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; ) {
    if (isBlank(lines[i])) {
      i++;
      continue;
    }
    const block = renderBlock(lines, i, options);
    blocks.push(block.html);
    i = block.next;
  }
  return html`${blocks}`;
}
