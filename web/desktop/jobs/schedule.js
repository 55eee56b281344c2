// The job dialog's schedule controls and the cron text they stand for, both ways. DOM-free.

export const SCHEDULE_PRESETS = Object.freeze([
  ['hourly', 'Every hour'],
  ['minutes', 'Every N minutes'],
  ['daily', 'Every day'],
  ['weekdays', 'Weekdays (Mon-Fri)'],
  ['weekly', 'Every week'],
  ['monthly', 'Every month'],
  ['custom', 'Custom (cron)'],
]);

export const WEEKDAYS = Object.freeze([
  [1, 'Monday'],
  [2, 'Tuesday'],
  [3, 'Wednesday'],
  [4, 'Thursday'],
  [5, 'Friday'],
  [6, 'Saturday'],
  [0, 'Sunday'],
]);

const DEFAULTS = Object.freeze({ preset: 'custom', time: '09:00', weekday: 1, every: 15, day: 1 });
const isNumber = (text) => /^\d+$/.test(text);
const pad = (text) => String(Number(text)).padStart(2, '0');

// The controls that show a cron text; anything they cannot show is "custom".
export function cronToControls(text) {
  const controls = { ...DEFAULTS };
  const fields = String(text ?? '').trim().split(/\s+/);
  if (fields.length !== 5) return controls;
  const [minute, hour, day, month, weekday] = fields;
  if (isNumber(minute) && isNumber(hour)) controls.time = `${pad(hour)}:${pad(minute)}`;
  const rest = (...values) => values.every((value) => value === '*');
  const every = /^\*\/(\d+)$/.exec(minute);
  if (minute === '0' && rest(hour, day, month, weekday)) controls.preset = 'hourly';
  else if (every && rest(hour, day, month, weekday)) Object.assign(controls, { preset: 'minutes', every: Number(every[1]) });
  else if (!isNumber(minute) || !isNumber(hour) || month !== '*') controls.preset = 'custom';
  else if (day === '*' && weekday === '*') controls.preset = 'daily';
  else if (day === '*' && weekday === '1-5') controls.preset = 'weekdays';
  else if (day === '*' && isNumber(weekday)) Object.assign(controls, { preset: 'weekly', weekday: Number(weekday) % 7 });
  else if (isNumber(day) && weekday === '*') Object.assign(controls, { preset: 'monthly', day: Number(day) });
  return controls;
}

function within(value, low, high, fallback) {
  const number = Math.round(Number(value));
  if (!Number.isFinite(number) || String(value ?? '').trim() === '') return fallback;
  return Math.min(high, Math.max(low, number));
}

// controls: {preset, time "HH:MM", weekday, every, day, custom (the typed text)}.
export function controlsToCron(controls) {
  const time = /^(\d{1,2}):(\d{2})$/.exec(String(controls.time ?? '')) ?? [null, '9', '0'];
  const hour = Number(time[1]);
  const minute = Number(time[2]);
  switch (controls.preset) {
    case 'hourly':
      return '0 * * * *';
    case 'minutes':
      return `*/${within(controls.every, 1, 59, 15)} * * * *`;
    case 'daily':
      return `${minute} ${hour} * * *`;
    case 'weekdays':
      return `${minute} ${hour} * * 1-5`;
    case 'weekly':
      return `${minute} ${hour} * * ${within(controls.weekday, 0, 6, 1)}`;
    case 'monthly':
      return `${minute} ${hour} ${within(controls.day, 1, 28, 1)} * *`;
    default:
      return String(controls.custom ?? '').trim();
  }
}

// Which controls a preset shows besides the cron text.
export function shownControls(preset) {
  return {
    time: !['hourly', 'minutes', 'custom'].includes(preset),
    weekday: preset === 'weekly',
    every: preset === 'minutes',
    day: preset === 'monthly',
    cronEditable: preset === 'custom',
  };
}

// A fire time as the preview shows it: short weekday, day, short month, two-digit hour and minute,
// in the local time, without the locale's commas (the preview lists several with ", ").
export function previewTime(ms) {
  const parts = {};
  const format = new Intl.DateTimeFormat([], { weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  for (const part of format.formatToParts(new Date(ms))) parts[part.type] = part.value;
  const period = parts.dayPeriod ? ` ${parts.dayPeriod}` : '';
  return `${parts.weekday} ${parts.day} ${parts.month} ${parts.hour}:${parts.minute}${period}`;
}

// The preview line for a cron_preview answer: {text, error}.
export function previewLine(preview, format = previewTime) {
  if (preview?.error) return { text: String(preview.error), error: true };
  const next = Array.isArray(preview?.next) ? preview.next.map(format) : [];
  return { text: `${preview?.description ?? ''} · next: ${next.length ? next.join(', ') : '—'}`, error: false };
}
