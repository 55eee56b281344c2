// SVG charts for `chart` blocks of job reports. Every text in them comes from
// a report, so every text goes through escapeHtml.
import { escapeHtml } from './escape.js';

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
  return `<title>${escapeHtml(`${label}: ${value}`)}</title>`;
}

function drawGrid(top) {
  let out = '';
  for (const f of [0, 0.25, 0.5, 0.75, 1]) {
    const y = num(BASE - PLOT_HEIGHT * f);
    out += `<line x1="${LEFT}" y1="${y}" x2="${RIGHT}" y2="${y}" style="stroke:var(--line)"/>`;
    out += `<text x="40" y="${y}" text-anchor="end" dominant-baseline="middle" style="fill:var(--muted)">${gridText(top * f)}</text>`;
  }
  return out;
}

function drawLabels(chart, xOf) {
  const every = Math.ceil(chart.labels.length / MAX_AXIS_LABELS);
  let out = '';
  chart.labels.forEach((label, i) => {
    if (i % every !== 0) return;
    out += `<text x="${num(xOf(i))}" y="202" text-anchor="middle" style="fill:var(--muted)">${escapeHtml(label)}</text>`;
  });
  return out;
}

function drawLines(chart, n, xOf, yOf) {
  let out = '';
  chart.series.forEach((s, k) => {
    const values = s.values.slice(0, n);
    const points = values.map((v, i) => `${num(xOf(i))},${num(yOf(v))}`).join(' ');
    out += `<polyline points="${points}" style="fill:none;stroke:${colour(k)};stroke-width:2"/>`;
    values.forEach((v, i) => {
      out += `<circle cx="${num(xOf(i))}" cy="${num(yOf(v))}" r="2.5" style="fill:${colour(k)}">${tooltip(chart.labels[i] ?? '', v)}</circle>`;
    });
  });
  return out;
}

function drawBars(chart, n, xOf, yOf) {
  const count = chart.series.length;
  const slot = (PLOT_WIDTH / n) * 0.7 / count;
  const width = Math.max(1, slot - 1);
  let out = '';
  chart.series.forEach((s, k) => {
    s.values.slice(0, n).forEach((v, i) => {
      const x = xOf(i) - (slot * count) / 2 + k * slot + (slot - width) / 2;
      const y = yOf(v);
      out += `<rect x="${num(x)}" y="${num(Math.min(y, BASE))}" width="${num(width)}" height="${num(Math.abs(BASE - y))}" rx="2" style="fill:${colour(k)}">${tooltip(chart.labels[i] ?? '', v)}</rect>`;
    });
  });
  return out;
}

// Legend items laid out leftwards from the right edge, so long names stay inside.
function drawLegend(chart) {
  if (chart.series.length < 2) return '';
  let out = '';
  let x = RIGHT;
  for (let k = chart.series.length - 1; k >= 0; k--) {
    const name = chart.series[k].name;
    out += `<text x="${num(x)}" y="16" text-anchor="end" style="fill:var(--text)">${escapeHtml(name)}</text>`;
    x -= name.length * 6.5 + 4;
    out += `<rect x="${num(x - 8)}" y="8" width="8" height="8" style="fill:${colour(k)}"/>`;
    x -= 20;
  }
  return out;
}

export function chartSvg(chart) {
  const n = Math.max(1, chart.labels.length);
  const m = chart.series.reduce((most, s) => s.values.reduce((a, v) => Math.max(a, v), most), 1);
  const top = axisTop(m);
  const xOf = (i) => LEFT + (PLOT_WIDTH * (i + 0.5)) / n;
  const yOf = (v) => BASE - (PLOT_HEIGHT * v) / top;
  const marks = chart.type === 'line' ? drawLines(chart, n, xOf, yOf) : drawBars(chart, n, xOf, yOf);
  const title = chart.title
    ? `<text x="${LEFT}" y="16" style="fill:var(--strong)">${escapeHtml(chart.title)}</text>`
    : '';
  return (
    `<svg class="chart" viewBox="0 0 ${WIDTH} ${HEIGHT}" role="img" font-size="11">` +
    drawGrid(top) +
    drawLabels(chart, xOf) +
    marks +
    title +
    drawLegend(chart) +
    '</svg>'
  );
}
