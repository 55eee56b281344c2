// The side panel's status summary, the tray tooltip, the window title and the Active
// pane's rail badge, from the session list.

export const PRODUCT_NAME = 'Tallowbrook';

export function statusCounts(records) {
  const counts = { needs: 0, working: 0, done: 0 };
  for (const record of records) if (Object.hasOwn(counts, record.status)) counts[record.status]++;
  return counts;
}

export function summaryParts(records) {
  const counts = statusCounts(records);
  return [
    { status: 'needs', text: `${counts.needs} need you`, count: counts.needs },
    { status: 'working', text: `${counts.working} working`, count: counts.working },
    { status: 'done', text: `${counts.done} done`, count: counts.done },
  ].filter((part) => part.count > 0);
}

export function trayText(parts) {
  return [PRODUCT_NAME, ...parts.map((part) => part.text)].join(' · ');
}

export function windowTitle(tray) {
  return tray.replace(' · ', ' - ');
}

export function activeBadge(records) {
  const needs = records.filter((record) => record.status === 'needs').length;
  if (needs > 0) return { text: String(needs), kind: 'needs' };
  const unread = records.reduce((sum, record) => sum + (record.unread > 0 ? record.unread : 0), 0);
  if (unread > 0) return { text: String(unread), kind: 'unread' };
  return { text: '', kind: 'info' };
}
