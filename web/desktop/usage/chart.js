// The Usage pane's bar chart of the cost per day: its geometry and its SVG. DOM-free.
import { html } from '../../shared/html.js';
import { moneyText, tokenText, tokensTotal } from '../core/formats.js';

export const CHART_WIDTH = 280;
export const CHART_HEIGHT = 92;
const GAP = 2;
const AXIS = 74;
const TALLEST = 60;
const SMALLEST = 2;
const LEAST_HIGHEST = 0.01;

const num = (value) => String(Math.round(value * 100) / 100);

// "Tue, Dec 16": a calendar day ("%Y-%m-%d") taken at local noon, so no time zone moves it.
export function dayLabel(day) {
  const [year, month, date] = String(day).split('-').map(Number);
  const noon = new Date(year, (month || 1) - 1, date || 1, 12);
  if (Number.isNaN(noon.getTime())) return String(day);
  return noon.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
}

// Slots, bars and tooltips of `days` ({day, cost, tokens}, oldest first).
export function chartGeometry(days) {
  const list = Array.isArray(days) ? days : [];
  const count = Math.max(1, list.length);
  const slot = (CHART_WIDTH - GAP * (count - 1)) / count;
  const highest = Math.max(LEAST_HIGHEST, ...list.map((day) => Number(day?.cost) || 0));
  const slots = list.map((day, i) => {
    const cost = Number(day?.cost) || 0;
    const x = i * (slot + GAP);
    const height = Math.max(SMALLEST, (TALLEST * cost) / highest);
    return {
      x,
      width: slot,
      tip: `${dayLabel(day?.day)}: ${moneyText(cost)}, ${tokenText(tokensTotal(day?.tokens))} tokens`,
      bar: cost > 0 ? { x, y: AXIS - height, width: slot, height, radius: Math.min(2, slot / 2) } : null,
    };
  });
  return { slot, highest, slots, first: list.length ? dayLabel(list[0].day) : '' };
}

export function chartSvg(days) {
  const chart = chartGeometry(days);
  const high = moneyText(chart.highest);
  const bars = chart.slots.map(({ bar }) =>
    bar ? html`<rect class="chart-bar" x="${num(bar.x)}" y="${num(bar.y)}" width="${num(bar.width)}" height="${num(bar.height)}" rx="${num(bar.radius)}"/>` : '',
  );
  const hits = chart.slots.map(
    (slot) => html`<rect class="chart-hit" x="${num(slot.x)}" y="0" width="${num(slot.width)}" height="${CHART_HEIGHT}"><title>${slot.tip}</title></rect>`,
  );
  return html`<svg class="usage-chart" viewBox="0 0 ${CHART_WIDTH} ${CHART_HEIGHT}" role="img" aria-label="${`Cost per day, highest ${high}`}"><text class="chart-note" x="0" y="9">${high}</text>${bars}<line class="chart-axis" x1="0" y1="${AXIS + 0.5}" x2="${CHART_WIDTH}" y2="${AXIS + 0.5}"/>${hits}<text class="chart-note" x="0" y="88">${chart.first}</text><text class="chart-note" x="${CHART_WIDTH}" y="88" text-anchor="end">today</text></svg>`;
}
