// SVG charts for `chart` blocks of job reports. Every text in them comes from
// a report; `html` escapes it.
import { html, raw } from './html.js';

const WIDTH = 640;
const HEIGHT = 220;
const RIGHT = 628;
const TEXT_SIZE = 11;
const MAX_AXIS_LABELS = 12;
const SERIES_COLOURS = 5;

// The margins grow with the text: a page that shows the chart narrow asks for larger text, so that
// it stays readable once the drawing is scaled down to its width.
function layout(textSize) {
  const k = textSize / TEXT_SIZE;
  const left = Math.round(46 * k);
  const base = HEIGHT - Math.round(34 * k);
  return {
    k,
    textSize,
    left,
    plotWidth: RIGHT - left,
    base,
    plotHeight: base - Math.round(26 * k),
    topLine: Math.round(16 * k),
    labelLine: base + Math.round(16 * k),
    charWidth: 6.5 * k,
  };
}

function asText(value) {
  return value == null ? '' : String(value);
}

function asNumber(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// The description as drawn, or null when it cannot be drawn.
export function readChart(description) {
  if (!description || typeof description !== 'object') return null;
  const { labels, series } = description;
  if (!Array.isArray(labels) || !Array.isArray(series) || series.length === 0) return null;
  const kept = series
    .filter((s) => s && typeof s === 'object' && Array.isArray(s.values))
    .map((s) => ({ name: asText(s.name), values: s.values.map(asNumber) }));
  if (kept.length === 0) return null;
  return {
    type: description.type === 'line' ? 'line' : 'bar',
    title: asText(description.title),
    labels: labels.map(asText),
    series: kept,
  };
}

// The axis top: m rounded up to one significant digit.
function axisTop(m) {
  const step = 10 ** Math.floor(Math.log10(m));
  return step * Math.ceil(m / step);
}

function num(value) {
  return String(Math.round(value * 100) / 100);
}

function gridText(value) {
  if (value < 1000) return num(value);
  const k = value / 1000;
  return Number.isInteger(k) ? `${k}k` : `${k.toFixed(1)}k`;
}

// A series' class, whose colour (currentColor) the chart's style element sets from the theme.
function series(i) {
  return `chart-s${(i % SERIES_COLOURS) + 1}`;
}

const SERIES_STYLE = raw(
  `<style>${Array.from({ length: SERIES_COLOURS }, (_, i) => `.chart .chart-s${i + 1} { color: var(--c${i + 1}) }`).join(' ')}</style>`,
);

function tooltip(label, value) {
  return html`<title>${`${label}: ${value}`}</title>`;
}

function drawGrid(top, box) {
  return [0, 0.25, 0.5, 0.75, 1].map((f) => {
    const y = num(box.base - box.plotHeight * f);
    return html`<line x1="${box.left}" y1="${y}" x2="${RIGHT}" y2="${y}" style="stroke:var(--line)"/><text x="${box.left - 6}" y="${y}" text-anchor="end" dominant-baseline="middle" style="fill:var(--muted)">${gridText(top * f)}</text>`;
  });
}

// At most 12 labels, and no more than fit side by side at the text's size.
function drawLabels(chart, xOf, box) {
  const longest = chart.labels.reduce((most, label) => Math.max(most, label.length), 1);
  const fit = Math.floor(box.plotWidth / (longest * box.charWidth + 8 * box.k));
  const every = Math.ceil(chart.labels.length / Math.max(1, Math.min(MAX_AXIS_LABELS, fit)));
  return chart.labels.map((label, i) =>
    i % every === 0 ? html`<text x="${num(xOf(i))}" y="${box.labelLine}" text-anchor="middle" style="fill:var(--muted)">${label}</text>` : '',
  );
}

function drawLines(chart, n, xOf, yOf) {
  return chart.series.map((s, k) => {
    const values = s.values.slice(0, n);
    const points = values.map((v, i) => `${num(xOf(i))},${num(yOf(v))}`).join(' ');
    const dots = values.map(
      (v, i) => html`<circle cx="${num(xOf(i))}" cy="${num(yOf(v))}" r="2.5" class="${series(k)}" style="fill:currentColor">${tooltip(chart.labels[i] ?? '', v)}</circle>`,
    );
    return html`<polyline points="${points}" class="${series(k)}" style="fill:none;stroke:currentColor;stroke-width:2"/>${dots}`;
  });
}

function drawBars(chart, n, xOf, yOf, box) {
  const count = chart.series.length;
  const slot = (box.plotWidth / n) * 0.7 / count;
  const width = Math.max(1, slot - 1);
  return chart.series.map((s, k) =>
    s.values.slice(0, n).map((v, i) => {
      const x = xOf(i) - (slot * count) / 2 + k * slot + (slot - width) / 2;
      const y = yOf(v);
      return html`<rect x="${num(x)}" y="${num(Math.min(y, box.base))}" width="${num(width)}" height="${num(Math.abs(box.base - y))}" rx="2" class="${series(k)}" style="fill:currentColor">${tooltip(chart.labels[i] ?? '', v)}</rect>`;
    }),
  );
}

// Legend items laid out leftwards from the right edge, so long names stay inside.
function drawLegend(chart, box) {
  if (chart.series.length < 2) return '';
  const items = [];
  const mark = 8 * box.k;
  let x = RIGHT;
  for (let k = chart.series.length - 1; k >= 0; k--) {
    const name = chart.series[k].name;
    items.push(html`<text x="${num(x)}" y="${box.topLine}" text-anchor="end" style="fill:var(--text)">${name}</text>`);
    x -= name.length * box.charWidth + 4 * box.k;
    items.push(html`<rect x="${num(x - mark)}" y="${num(box.topLine - mark)}" width="${num(mark)}" height="${num(mark)}" class="${series(k)}" style="fill:currentColor"/>`);
    x -= 20 * box.k;
  }
  return items;
}

// textSize: the size of the chart's text in drawing units (the drawing is 640 wide).
export function chartSvg(chart, { textSize = TEXT_SIZE } = {}) {
  const box = layout(textSize);
  const n = Math.max(1, chart.labels.length);
  const m = chart.series.reduce((most, s) => s.values.reduce((a, v) => Math.max(a, v), most), 1);
  const top = axisTop(m);
  const xOf = (i) => box.left + (box.plotWidth * (i + 0.5)) / n;
  const yOf = (v) => box.base - (box.plotHeight * v) / top;
  const marks = chart.type === 'line' ? drawLines(chart, n, xOf, yOf) : drawBars(chart, n, xOf, yOf, box);
  const title = chart.title ? html`<text x="${box.left}" y="${box.topLine}" style="fill:var(--strong)">${chart.title}</text>` : '';
  return html`<svg class="chart" viewBox="0 0 ${WIDTH} ${HEIGHT}" role="img" font-size="${textSize}">${SERIES_STYLE}${drawGrid(top, box)}${drawLabels(chart, xOf, box)}${marks}${title}${drawLegend(chart, box)}</svg>`;
}
