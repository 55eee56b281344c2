// The runaway guard and the same-file warning, on the page core's session records and memos.
import { id8 } from '../core/hook_events.js';
import { fileNameOf, guardReason, runawayTexts, sameFilePartner, sameFileTexts } from './rules.js';
import { editFileKey } from '../core/paths.js';

// tell: { toast(title, body, session, logFailure), attention(critical), activity(kind, text, cwd, sid),
// usageRow(id) }.
export function createGuards(page, tell) {
  const settings = () => page.state.settings;
  const costOf = (id) => {
    const cost = tell.usageRow(id)?.cost;
    return typeof cost === 'number' && Number.isFinite(cost) ? cost : null;
  };

  // A turn starts at its prompt. A cost not known yet is taken from the first usage row that comes
  // later, so a resumed session's whole history never counts as this turn's.
  function start(record) {
    page.sessions.memo(record.id).guard = { tools: 0, startCost: costOf(record.id) };
  }

  function check(record) {
    const guard = page.sessions.memo(record.id).guard;
    if (!guard || record.runaway || record.status !== 'working') return;
    const cost = costOf(record.id);
    if (guard.startCost === null && cost !== null) guard.startCost = cost;
    const reason = guardReason({ tools: guard.tools, startCost: guard.startCost, cost }, settings());
    if (reason) trip(record, reason);
  }

  function trip(record, reason) {
    record.runaway = reason;
    const interrupt = Boolean(settings().guardStop) && Boolean(record.running);
    const texts = runawayTexts(page.sessionName(record), reason, interrupt);
    tell.activity('needs', texts.activity, record.cwd, record.id);
    page.log('info', `guard ${id8(record.id)} tripped${interrupt ? ' (interrupted)' : ''}`);
    if (interrupt) {
      page.call('session_write', { id: record.id, data: '\x1b' }).catch(() => {});
      page.consoles.notice(record.id, texts.notice);
    }
    tell.attention(true);
    tell.toast(texts.title, texts.body, record.id, { fallbackBody: reason });
    page.renderAll();
    page.saveSoon();
  }

  function count(record) {
    const guard = page.sessions.memo(record.id).guard;
    if (!guard) return;
    guard.tools += 1;
    check(record);
  }

  function sameFile(record, file) {
    const key = editFileKey(file);
    const now = Date.now();
    const others = page.sessions.list().map((other) => ({ record: other, edits: page.sessions.memo(other.id).edits }));
    const other = sameFilePartner(record.id, key, others, now);
    const memo = page.sessions.memo(record.id);
    if (!(memo.edits instanceof Map)) memo.edits = new Map();
    const hadEdited = memo.edits.has(key);
    memo.edits.set(key, now);
    if (!other) return;
    const name = fileNameOf(file);
    const thisName = page.sessionName(record);
    const otherName = page.sessionName(other);
    const collide = `${otherName}: ${name}`;
    const unchanged = record.collide === collide;
    record.collide = collide;
    other.collide = `${thisName}: ${name}`;
    if (unchanged && hadEdited) return;
    const texts = sameFileTexts(name, thisName, otherName);
    tell.activity('needs', texts.activity, record.cwd, record.id);
    page.log('info', `collision ${id8(record.id)} / ${id8(other.id)}`);
    if (settings().notifyNeeds !== false) {
      tell.attention(true);
      tell.toast(texts.title, texts.body, record.id, { logFailure: false });
    }
  }

  return { start, count, check, checkAll: () => page.sessions.list().forEach(check), sameFile };
}
