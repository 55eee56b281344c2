// Commit-message drafts, one per repository, shared by the Git pane and the commit view; memory only.
import { draftKey } from './model.js';

const drafts = new Map();

export const commitDrafts = Object.freeze({
  get: (repo) => drafts.get(draftKey(repo)) ?? '',
  set: (repo, text) => drafts.set(draftKey(repo), String(text ?? '')),
  drop: (repo) => drafts.delete(draftKey(repo)),
});
