// The Roadmaps pane without the DOM: when a reading is reused, the order of the cards, and the
// texts of a card.

export const REUSE_MS = 30000;
export const IN_PROGRESS_SHOWN = 3;

export function readingFresh(at, now) {
  return typeof at === 'number' && now - at < REUSE_MS;
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// By `updated` as text, larger first and an empty one last; then by project name.
export function sortRoadmaps(roadmaps) {
  return [...roadmaps].sort((a, b) => {
    const left = String(a.updated ?? '');
    const right = String(b.updated ?? '');
    if (left !== right) {
      if (!left) return 1;
      if (!right) return -1;
      return left < right ? 1 : -1;
    }
    return String(a.project ?? '').localeCompare(String(b.project ?? ''));
  });
}

const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function wholePercent(roadmap) {
  return Math.round(number(roadmap.pct_done));
}

export function inProgressPercent(roadmap) {
  const total = number(roadmap.effort_total);
  return total === 0 ? 0 : (number(roadmap.effort_in_progress) / total) * 100;
}

export function barTitle(roadmap) {
  return `${number(roadmap.pct_done)}% done (declared), ${Math.round(inProgressPercent(roadmap))}% in progress`;
}

export function headTitle(roadmap, open) {
  return `${open ? 'Fold' : 'Show the details'} - ${roadmap.repo}`;
}

const items = (list) => (Array.isArray(list) ? list : []);

export function statsLine(roadmap) {
  let line = `${plural(number(roadmap.tasks), 'task')} · ${items(roadmap.in_progress).length} in progress · ${number(roadmap.blocked)} blocked`;
  const decisions = items(roadmap.open_decisions).length;
  if (decisions > 0) line += ` · ${plural(decisions, 'open decision')}`;
  if (roadmap.updated) line += ` · updated ${roadmap.updated}`;
  return line;
}

// The first three tasks in progress and the line for the rest.
export function inProgressShown(roadmap) {
  const all = items(roadmap.in_progress);
  const more = all.length - IN_PROGRESS_SHOWN;
  return { shown: all.slice(0, IN_PROGRESS_SHOWN), more: more > 0 ? `+ ${more} more - open the dashboard` : '' };
}

export function dashboardUrl(port) {
  return `http://127.0.0.1:${port}`;
}
