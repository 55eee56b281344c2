// The words and sentences of the local history view, DOM-free.
import { countText } from '../core/formats.js';

const KIND_WORDS = { auto: 'before a prompt', manual: 'saved by you', safety: 'before a restore' };
const CHANGE_WORDS = {
  A: 'created since - a restore removes it',
  M: 'changed since',
  D: 'deleted since - a restore brings it back',
};

export function kindWord(kind) {
  return KIND_WORDS[kind] ?? String(kind ?? '');
}

// An automatic snapshot is named by its prompt.
export function snapshotTitle(snapshot) {
  const label = String(snapshot?.label ?? '');
  if (snapshot?.kind !== 'auto') return label;
  const prompt = label.startsWith('Before: ') ? label.slice('Before: '.length) : label;
  return prompt === '' ? '(empty prompt)' : prompt;
}

export function changeWord(status) {
  return CHANGE_WORDS[status] ?? String(status ?? '');
}

// "Tue 16 Dec, 09:05 - saved by you"; `locale` and `timeZone` only for tests.
export function snapshotSub(snapshot, { locale, timeZone } = {}) {
  const when = new Date(Number(snapshot?.time_ms ?? 0)).toLocaleString(locale, {
    weekday: 'short',
    day: 'numeric',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
    timeZone,
  });
  return `${when} - ${kindWord(snapshot?.kind)}`;
}

export function retentionText(keepDays) {
  const days = Number.isFinite(Number(keepDays)) && keepDays !== null ? Number(keepDays) : 30;
  return `Snapshots hold every file git would show, committed or not. Automatic ones are kept ${days} days; ones you save are kept until you delete them. They are stored apart from your repository.`;
}

export function savedText(snapshot) {
  return snapshot && typeof snapshot === 'object' ? `Saved "${snapshot.label}".` : 'Nothing to save.';
}

export function restoreFileQuestion(path, title) {
  return {
    title: 'Restore this file?',
    text: `${path} goes back to how it was in "${title}". The state before the restore is saved first, so it can be undone.`,
  };
}

export function restoreAllQuestion(count, title) {
  return {
    title: 'Restore everything to this snapshot?',
    text: `${countText(count, 'file')} go back to how they were in "${title}": changed and deleted files are written again, files created since are removed. The current state is saved first, so it can be undone.`,
  };
}

export function deleteQuestion(title) {
  return { title: 'Delete this snapshot?', text: `"${title}" is deleted for good. Your files are not touched.` };
}

// The note after a restore, from its { reverted, skipped }.
export function restoreText(result) {
  const reverted = Array.isArray(result?.reverted) ? result.reverted.length : 0;
  const skipped = Array.isArray(result?.skipped) ? result.skipped : [];
  let text = reverted
    ? `Restored ${countText(reverted, 'file')}. The state before this restore was saved, so it can be undone from the list.`
    : 'Nothing was restored.';
  if (skipped.length) text += ` Left alone: ${skipped.map(([path, reason]) => `${path} (${reason})`).join('; ')}.`;
  return text;
}
