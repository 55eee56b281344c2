// Plugs the phone's relayed requests and its action notes into the page core: `phone-do` is
// answered with `phone_done`, `phone-did` becomes an Activity entry. (`phone-fit` pins a console
// in the console builder.)
import { shortName } from '../core/paths.js';
import { createDidNotes } from './did_notes.js';
import { answerPhoneDo } from './requests.js';

function requestContext(page) {
  return {
    sessions: () => page.sessions.list(),
    session: (id) => page.sessions.get(id) ?? null,
    sessionName: (record) => page.sessionName(record),
    templates: () => (Array.isArray(page.templates) ? page.templates : []),
    checkFolder: (folder, worktree) => page.checkFolder(folder, worktree),
    startNewSessions: (options) => page.startNewSessions(options),
    renameDone() {
      page.renderAll();
      page.saveSoon();
    },
    closeSession: (id) => page.closeSession(id),
    selectSession: (id) => page.selectSession(id),
    openPastSession: (id) => page.openPastSession(id),
    relist: (record) => page.sessions.add(record),
    startSession: (record, how) => page.startSession(record, how),
    ended: new Map(),
    docsAdded: () => page.state.ui.docsAdded,
    activity: (n) => page.activity?.list(n) ?? [],
    shortName,
    call: (name, args) => page.call(name, args),
    log: (level, msg) => page.log(level, msg),
  };
}

export function buildPhoneDo(page) {
  const ctx = requestContext(page);
  page.on('event:phone-do', (payload) => answerPhoneDo(ctx, payload));
  const noteDid = createDidNotes({
    session: ctx.session,
    sessionName: ctx.sessionName,
    jobName: (id) => page.jobs?.jobs?.find((job) => job.id === id)?.name ?? '',
    now: () => Date.now(),
    add: (kind, text, cwd, sid) => page.providers.addActivity(kind, text, cwd, sid),
  });
  page.on('event:phone-did', (payload) => noteDid(payload));
}
