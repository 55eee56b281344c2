// Times of day, days and times, durations and money as the phone shows them (local calendar).

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const DAY_MS = 86400000;

const two = (n) => String(n).padStart(2, '0');

export function clockTime(ms) {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

function dayNumber(ms) {
  const d = new Date(ms);
  // Noon of the local day, so a change of summer time does not move it.
  return Math.round(new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12).getTime() / DAY_MS);
}

export function dayAndTime(ms, now = Date.now()) {
  const days = dayNumber(ms) - dayNumber(now);
  const time = clockTime(ms);
  if (days === 0) return `today ${time}`;
  if (days === -1) return `yesterday ${time}`;
  if (days === 1) return `tomorrow ${time}`;
  const d = new Date(ms);
  if (Math.abs(days) < 7) return `${WEEKDAYS[d.getDay()]} ${time}`;
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${time}`;
}

// A day heading of a list: "Today", else the weekday, day and short month.
export function dayHeading(ms, now = Date.now()) {
  if (dayNumber(ms) === dayNumber(now)) return 'Today';
  const d = new Date(ms);
  return `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]}`;
}

export function shortWeekday(ms) {
  return WEEKDAYS[new Date(ms).getDay()].slice(0, 3);
}

export function money(value) {
  const n = Number(value) || 0;
  return n >= 100 ? `$${Math.round(n)}` : `$${n.toFixed(2)}`;
}

export function duration(ms) {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 90) return `${s} s`;
  if (s < 3600) return `${Math.round(s / 60)} min`;
  const minutes = Math.round(s / 60);
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

// The last part of a path, trailing slashes ignored.
export function shortName(path) {
  const text = String(path ?? '').replace(/[\\/]+$/, '');
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}
