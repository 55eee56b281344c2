// The phone's relayed requests and its action notes, a pane of the window without a panel: `phone-do`
// is answered with `phone_done`, `phone-did` becomes an Activity entry. (`phone-fit` pins a console
// in the console pane.)
import { ownName } from '../core/index.js';
import { shortName } from '../core/paths.js';
import { createDidNotes } from './did_notes.js';
import { answerPhoneDo } from './requests.js';

function requestContext(page, { sessions, activity }) {
  return {
    sessions: () => page.sessions.list(),
    session: (id) => page.sessions.get(id) ?? null,
    sessionName: (record) => page.sessionName(record),
    templates: () => (Array.isArray(page.templates) ? page.templates : []),
    checkFolder: (folder, worktree) => sessions.checkFolder(folder, worktree),
    startNewSessions: (options) => sessions.startNewSessions(options),
    renameDone() {
      page.renderAll();
      page.saveSoon();
    },
    closeSession: (id) => sessions.closeSession(id),
    selectSession: (id) => page.selectSession(id),
    openPastSession: (id) => sessions.openPastSession(id),
    relist: (record) => page.sessions.add(record),
    startSession: (record, how) => sessions.startSession(record, how),
    ended: new Map(),
    docsAdded: () => page.state.ui.docsAdded,
    activity: (n) => activity.list(n),
    shortName,
    call: (name, args) => page.call(name, args),
    log: (level, msg) => page.log(level, msg),
  };
}

function buildPhoneDo(page, panes) {
  const ctx = requestContext(page, panes);
  page.on('event:phone-do', (payload) => answerPhoneDo(ctx, payload));
  const noteDid = createDidNotes({
    // A session a phone ended is no longer listed; its note still names it.
    session: (id) => ctx.session(id) ?? ctx.ended.get(id)?.record ?? null,
    sessionName: ownName,
    jobName: (id) => panes.jobs.jobs.find((job) => job.id === id)?.name ?? '',
    now: () => Date.now(),
    add: (kind, text, cwd, sid) => page.tell('addActivity', kind, text, cwd, sid),
  });
  page.on('event:phone-did', (payload) => noteDid(payload));
}

export const phoneDoPane = { id: 'phone_do', needs: ['sessions', 'activity', 'jobs'], build: buildPhoneDo };
