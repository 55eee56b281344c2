// SVG charts for `chart` blocks of job reports. Every text in them comes from
// a report; `html` escapes it.
import { html } from './html.js';

const WIDTH = 640;
const HEIGHT = 220;
const LEFT = 46;
const PLOT_WIDTH = 582;
const RIGHT = LEFT + PLOT_WIDTH;
const BASE = 186;
const PLOT_HEIGHT = 160;
const MAX_AXIS_LABELS = 12;
const SERIES_COLOURS = 5;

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

function colour(i) {
  return `var(--c${(i % SERIES_COLOURS) + 1})`;
}

function tooltip(label, value) {
  return html`<title>${`${label}: ${value}`}</title>`;
}

function drawGrid(top) {
  return [0, 0.25, 0.5, 0.75, 1].map((f) => {
    const y = num(BASE - PLOT_HEIGHT * f);
    return html`<line x1="${LEFT}" y1="${y}" x2="${RIGHT}" y2="${y}" style="stroke:var(--line)"/><text x="40" y="${y}" text-anchor="end" dominant-baseline="middle" style="fill:var(--muted)">${gridText(top * f)}</text>`;
  });
}

function drawLabels(chart, xOf) {
  const every = Math.ceil(chart.labels.length / MAX_AXIS_LABELS);
  return chart.labels.map((label, i) =>
    i % every === 0 ? html`<text x="${num(xOf(i))}" y="202" text-anchor="middle" style="fill:var(--muted)">${label}</text>` : '',
  );
}

function drawLines(chart, n, xOf, yOf) {
  return chart.series.map((s, k) => {
    const values = s.values.slice(0, n);
    const points = values.map((v, i) => `${num(xOf(i))},${num(yOf(v))}`).join(' ');
    const dots = values.map(
      (v, i) => html`<circle cx="${num(xOf(i))}" cy="${num(yOf(v))}" r="2.5" style="fill:${colour(k)}">${tooltip(chart.labels[i] ?? '', v)}</circle>`,
    );
    return html`<polyline points="${points}" style="fill:none;stroke:${colour(k)};stroke-width:2"/>${dots}`;
  });
}

function drawBars(chart, n, xOf, yOf) {
  const count = chart.series.length;
  const slot = (PLOT_WIDTH / n) * 0.7 / count;
  const width = Math.max(1, slot - 1);
  return chart.series.map((s, k) =>
    s.values.slice(0, n).map((v, i) => {
      const x = xOf(i) - (slot * count) / 2 + k * slot + (slot - width) / 2;
      const y = yOf(v);
      return html`<rect x="${num(x)}" y="${num(Math.min(y, BASE))}" width="${num(width)}" height="${num(Math.abs(BASE - y))}" rx="2" style="fill:${colour(k)}">${tooltip(chart.labels[i] ?? '', v)}</rect>`;
    }),
  );
}

// Legend items laid out leftwards from the right edge, so long names stay inside.
function drawLegend(chart) {
  if (chart.series.length < 2) return '';
  const items = [];
  let x = RIGHT;
  for (let k = chart.series.length - 1; k >= 0; k--) {
    const name = chart.series[k].name;
    items.push(html`<text x="${num(x)}" y="16" text-anchor="end" style="fill:var(--text)">${name}</text>`);
    x -= name.length * 6.5 + 4;
    items.push(html`<rect x="${num(x - 8)}" y="8" width="8" height="8" style="fill:${colour(k)}"/>`);
    x -= 20;
  }
  return items;
}

export function chartSvg(chart) {
  const n = Math.max(1, chart.labels.length);
  const m = chart.series.reduce((most, s) => s.values.reduce((a, v) => Math.max(a, v), most), 1);
  const top = axisTop(m);
  const xOf = (i) => LEFT + (PLOT_WIDTH * (i + 0.5)) / n;
  const yOf = (v) => BASE - (PLOT_HEIGHT * v) / top;
  const marks = chart.type === 'line' ? drawLines(chart, n, xOf, yOf) : drawBars(chart, n, xOf, yOf);
  const title = chart.title ? html`<text x="${LEFT}" y="16" style="fill:var(--strong)">${chart.title}</text>` : '';
  return html`<svg class="chart" viewBox="0 0 ${WIDTH} ${HEIGHT}" role="img" font-size="11">${drawGrid(top)}${drawLabels(chart, xOf)}${marks}${title}${drawLegend(chart)}</svg>`;
}
