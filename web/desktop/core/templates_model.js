// Texts of templates and the new-session dialog's choices.
import { pathsIgnoreCase } from '../../shared/model.js';
import { cutTo, firstLineOf } from './spawn_args.js';

export const MODE_LABELS = Object.freeze({ plan: 'plan mode', acceptEdits: 'accepts edits', auto: 'auto mode' });

export const START_MODE_CHOICES = Object.freeze([
  ['', "Claude's default mode"],
  ['plan', 'Plan mode (propose before changing)'],
  ['acceptEdits', 'Accept edits without asking'],
  ['auto', 'Auto mode'],
]);

export const MODEL_SUGGESTIONS = Object.freeze(['opus', 'sonnet', 'haiku', 'fable']);

export const TRIES_CHOICES = Object.freeze([
  [1, '1 (just one session)'],
  [2, '2'],
  [3, '3'],
  [4, '4'],
]);

export function templateSummary(template, shortName) {
  const parts = [
    template.folder ? shortName(template.folder) : '',
    MODE_LABELS[template.mode] ?? '',
    String(template.model ?? '').trim(),
    template.tries > 1 ? `${template.tries} tries` : template.worktree ? 'worktree' : '',
  ];
  return parts.filter(Boolean).join(', ');
}

export function templateNameProposal({ selected, name, prompt, folder }, shortName) {
  if (selected?.name) return selected.name;
  if (String(name ?? '').trim()) return String(name).trim();
  const line = firstLineOf(prompt);
  if (line) return cutTo(line, 40);
  return folder ? shortName(folder) : '';
}

// The key of a workspace in `rootDefaults`: the path without trailing separators, lower-cased
// only where the file system ignores case.
export function rootDefaultsKey(path) {
  const text = String(path ?? '');
  if (!pathsIgnoreCase()) return text.length > 1 ? text.replace(/\/+$/, '') || '/' : text;
  return text.replace(/[\\/]+$/, '').toLowerCase();
}

// A chip's folder: the workspace joined to the sub-folder's name with "/".
export function chipFolder(root, name) {
  const base = String(root ?? '').replace(/\/+$/, '');
  return `${base}/${name}`;
}
