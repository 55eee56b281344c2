// What a phone did, as Activity entries: one sentence per note, and the same sentence again within
// two minutes is dropped (the host may tell one action twice, and a phone may repeat it). A session
// is named by a name of its own only: one still called after its folder is told by the folder line.
import { phoneDidText } from '../../shared/model.js';

export const REPEAT_MS = 120000;

const text = (value) => (typeof value === 'string' ? value : '');

// ctx: session(id) (the record or null), sessionName(record) (its own name, or ''), jobName(id)
// (or ''), now(), add(kind, text, cwd, sid).
export function createDidNotes(ctx) {
  let last = null;

  return function noteDid(payload) {
    const detail = payload?.detail !== null && typeof payload?.detail === 'object' ? payload.detail : {};
    const record = text(detail.session) ? ctx.session(detail.session) : null;
    const jobName = text(detail.job) ? ctx.jobName(detail.job) : '';
    const sentence = phoneDidText(
      text(payload?.phone),
      text(payload?.what),
      detail,
      record ? ctx.sessionName(record) : '',
      jobName,
    );
    if (!sentence) return false;
    const now = ctx.now();
    if (last && last.sentence === sentence && now - last.at < REPEAT_MS) return false;
    last = { sentence, at: now };
    ctx.add('phone', sentence, record?.cwd || text(detail.repo), record?.id ?? '');
    return true;
  };
}
