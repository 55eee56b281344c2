// Starting, resuming, closing and deleting sessions, the past-session list and the templates.
// The consoles run in the back end; this module decides the record, the folder and the arguments.
import { trashName } from '../../shared/model.js';
import {
  spawnArgs,
  resumeArgs,
  modeModelArgs,
  singleWorktreeArgs,
  planTries,
  argValue,
  withoutTryNumber,
} from '../core/spawn_args.js';
import { deleteSessionText, pastRecordFields } from './history_model.js';
import { RECENT_MS } from '../core/places.js';
import { errorText, isMissingCommand } from '../core/errors.js';

const PAST_LIMIT = 400;
const PAST_RELOAD_DELAY_MS = 2500;

export function id8(id) {
  return String(id ?? '').slice(0, 8);
}

// Starting sessions: one, or parallel tries as one group, in a folder that may need checking first.
function createStarting(ctx) {
  async function startSession(record, how, extra = [], prompt = '') {
    const view = ctx.consoles.ensure(record.id);
    if (record.id === ctx.model.activeId) ctx.consoles.showOnly(record.id);
    const { cols, rows } = view.size();
    const resume = how === 'resume' && record.hasTranscript;
    if (extra.length > 0) record.extraArgs = [...extra];
    const now = Date.now();
    record.status = 'starting';
    record.external = false;
    record.lastEvent = now;
    record.spawnedAt = now;
    delete ctx.model.memo(record.id).remote;
    ctx.renderAll();
    try {
      const args = resume ? resumeArgs(record.id) : spawnArgs(record, record.extraArgs ?? [], prompt);
      await ctx.invoke('session_spawn', { id: record.id, cwd: record.cwd, args, cols, rows });
      record.running = true;
      if (resume) view.notice(`resumed ${id8(record.id)} in ${record.cwd}`);
      ctx.activity?.('start', `${ctx.sessionName(record)} ${resume ? 'resumed' : 'started'}`, record);
    } catch (error) {
      const text = error?.message ?? String(error);
      record.status = 'exited';
      view.notice(`could not start claude: ${text}`);
      ctx.log('warn', `start ${id8(record.id)} failed: ${text}`);
    }
    ctx.renderAll();
    ctx.saveSoon();
  }

  function isInsideSomeRoot(folder) {
    return ctx.roots().some((root) => ctx.rootOf(folder) === root);
  }

  function adoptFolder(folder) {
    if (!isInsideSomeRoot(folder)) ctx.addRoot(folder);
  }

  async function startNewSessions({ folder, name = '', worktree = false, prompt = '', tries = 1, extra = [] }) {
    if (tries > 1) {
      const groupId = ctx.uuid();
      const plans = planTries({ groupId, name, prompt, tries });
      const records = plans.map((plan) => ctx.model.add(ctx.newRecord(ctx.uuid(), { cwd: folder, ...plan.fields })));
      ctx.selectSession(records[0].id);
      ctx.moveToActive?.(records[0]);
      ctx.log('info', `tries: ${tries} sessions started as one group`);
      await Promise.all(
        records.map((record, i) => startSession(record, 'new', [...extra, ...plans[i].worktree], prompt)),
      );
      return records;
    }
    const id = ctx.uuid();
    const record = ctx.model.add(ctx.newRecord(id, { cwd: folder, name: String(name ?? '').trim() }));
    ctx.selectSession(id);
    ctx.moveToActive?.(record);
    await startSession(record, 'new', [...extra, ...singleWorktreeArgs(id, prompt, worktree)], prompt);
    return [record];
  }

  // Error text, or null when a session may start there.
  async function checkFolder(folder, worktree) {
    let isDir = false;
    try {
      isDir = Boolean(folder) && (await ctx.invoke('path_is_dir', { path: folder })) === true;
    } catch {
      isDir = false;
    }
    if (!isDir) return 'That folder does not exist.';
    if (!worktree) return null;
    let status = null;
    try {
      status = await ctx.invoke('folder_status', { path: folder });
    } catch {
      status = null;
    }
    if (!status?.git) return 'A worktree needs a git repository - this folder is not inside one.';
    if (!status.trusted) {
      return 'Claude has not been trusted in this folder yet, and --worktree needs that. Start once without a worktree, accept Claude\'s trust prompt - after that worktree sessions work here.';
    }
    return null;
  }

  return { startSession, adoptFolder, startNewSessions, checkFolder };
}

// The past sessions: listed (and why the listing failed), opened, and noted from search hits.
function createPast(ctx) {
  let pastLoading = false;
  // Why the last listing failed, so that no text claims there are no past sessions.
  let pastFailure = null;
  let pastTimer = null;
  const getPast = () => ctx.getPast();
  const setPast = (rows) => ctx.setPast(rows);

  async function loadPast() {
    if (pastLoading) return;
    pastLoading = true;
    try {
      const rows = await ctx.invoke('past_sessions', { limit: PAST_LIMIT });
      const jobRuns = ctx.jobRunIds?.() ?? new Set();
      pastFailure = null;
      setPast((Array.isArray(rows) ? rows : []).filter((row) => row && !jobRuns.has(row.id)));
      ctx.renderAll();
    } catch (error) {
      const text = errorText(error);
      pastFailure = { missing: isMissingCommand(error), text };
      ctx.log('error', `past sessions: ${text}`);
    } finally {
      pastLoading = false;
    }
  }

  function schedulePastReload() {
    clearTimeout(pastTimer);
    pastTimer = setTimeout(loadPast, PAST_RELOAD_DELAY_MS);
  }

  function pastEntry(id) {
    return getPast().find((row) => row.id === id) ?? null;
  }

  // A search hit of a session in neither list joins the past list first.
  function notePast(row) {
    if (!row?.id || pastEntry(row.id) || ctx.model.get(row.id)) return;
    setPast([...getPast(), { id: row.id, cwd: row.cwd ?? '', title: row.title ?? '', first_prompt: '', modified_ms: row.modified_ms ?? 0, size: 0 }]);
  }

  function openPastSession(id) {
    ctx.closeHistory?.();
    let record = ctx.model.get(id);
    if (!record) {
      const entry = pastEntry(id);
      if (!entry) return false;
      record = ctx.model.add(ctx.newRecord(id, pastRecordFields(entry, Date.now())));
    }
    ctx.selectSession(id);
    ctx.moveToActive?.(record);
    ctx.renderAll();
    ctx.saveSoon();
    return true;
  }

  function openSessionById(id) {
    if (ctx.model.get(id)) ctx.selectSession(id);
    else if (pastEntry(id)) openPastSession(id);
    else ctx.showNote("That session's conversation is no longer on this machine.");
  }

  // A job run's conversation goes on as a session of the list.
  function continueJobRun({ sessionId, jobName, folder }) {
    ctx.forgetJobRun?.(sessionId);
    if (!ctx.model.get(sessionId)) {
      ctx.model.add(
        ctx.newRecord(sessionId, {
          cwd: folder,
          name: `${jobName} (job run)`,
          status: 'suspended',
          hasTranscript: true,
          lastEvent: Date.now(),
        }),
      );
    }
    ctx.selectSession(sessionId);
    ctx.renderAll();
    ctx.saveSoon();
  }

  return { loadPast, schedulePastReload, pastEntry, notePast, openPastSession, openSessionById, continueJobRun, failure: () => pastFailure };
}

// Closing a session (its console ends) and deleting one (its conversation goes to the trash).
function createClosing(ctx, past) {
  const { pastEntry, schedulePastReload } = past;
  const getPast = () => ctx.getPast();
  const setPast = (rows) => ctx.setPast(rows);

  // options: {keepViews} for the next session put in view (see the page's selectSession).
  async function closeSession(id, options = {}) {
    const record = ctx.model.get(id);
    if (!record) return;
    const wasActive = ctx.model.activeId === id;
    if (record.running) {
      try {
        await ctx.invoke('session_kill', { id });
      } catch {
        // The record goes anyway; the console's end arrives as pty-exit.
      }
    }
    ctx.consoles.dispose(id);
    ctx.compose?.forget(id);
    ctx.drawer?.forget(id);
    ctx.model.remove(id);
    schedulePastReload();
    if (wasActive) {
      const next = ctx.model
        .list()
        .filter((other) => other.running)
        .sort((a, b) => (b.lastEvent ?? 0) - (a.lastEvent ?? 0))[0];
      ctx.selectSession(next ? next.id : null, options);
    }
    ctx.renderAll();
    ctx.saveSoon();
  }

  async function waitUntilStopped(id) {
    for (let i = 0; i < 15; i++) {
      let running = [];
      try {
        running = await ctx.invoke('sessions_running', {});
      } catch {
        return;
      }
      if (!Array.isArray(running) || !running.includes(id)) return;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }

  async function deleteSession(id) {
    const record = ctx.model.get(id);
    const entry = pastEntry(id);
    const name = (record && ctx.sessionName(record)) || entry?.title || '(untitled)';
    const recentPast = Boolean(entry) && Date.now() - (entry.modified_ms ?? 0) < RECENT_MS;
    const text = deleteSessionText({
      name,
      runningHere: Boolean(record?.running),
      mayBeOpen: Boolean(record?.external) || (!record?.running && recentPast),
      trash: trashName(),
    });
    if (!(await ctx.confirmDialog('Delete this session?', text))) return;
    try {
      if (record) await closeSession(id);
      await waitUntilStopped(id);
      await ctx.invoke('session_delete', { session: id });
      setPast(getPast().filter((row) => row.id !== id));
      ctx.log('info', `session ${id8(id)} deleted`);
    } catch (error) {
      ctx.showNote(`Could not delete the session: ${error?.message ?? error}`, 'err');
    }
    ctx.renderAll();
    schedulePastReload();
  }

  return { closeSession, deleteSession };
}

// The templates: listed, run, saved from a session's setup and deleted.
function createTemplates(ctx, starting) {
  const { checkFolder, adoptFolder, startNewSessions } = starting;

  async function loadTemplates() {
    try {
      const list = await ctx.invoke('templates_list', {});
      ctx.setTemplates(Array.isArray(list) ? list : []);
    } catch (error) {
      ctx.setTemplates([]);
      ctx.log('info', `templates: ${error?.message ?? error}`);
    }
    return ctx.getTemplates();
  }

  async function runTemplate(template) {
    const tries = Number(template.tries) > 1 ? Number(template.tries) : 1;
    const worktree = Boolean(template.worktree) || tries > 1;
    const prompt = String(template.prompt ?? '').trim();
    const fail = (error) => ctx.showNote(`Template "${template.name}": ${error}`, 'err');
    if (tries > 1 && !prompt) return fail('parallel tries need a first prompt.');
    const error = await checkFolder(template.folder, worktree);
    if (error) return fail(error);
    let extra;
    try {
      extra = modeModelArgs(template.mode, template.model);
    } catch (refused) {
      return fail(refused.message);
    }
    adoptFolder(template.folder);
    ctx.log('info', 'template run');
    await startNewSessions({ folder: template.folder, name: template.name, worktree, prompt, tries, extra });
  }

  async function saveTemplate(template) {
    await ctx.invoke('template_save', { template: { id: '', ...template } });
    return loadTemplates();
  }

  async function deleteTemplate(template) {
    const ok = await ctx.confirmDialog(
      'Delete this template?',
      `"${template.name}" is removed. Sessions started from it are not affected.`,
    );
    if (!ok) return false;
    try {
      await ctx.invoke('template_delete', { id: template.id });
    } catch (error) {
      ctx.showNote(String(error?.message ?? error), 'err');
    }
    await loadTemplates();
    return true;
  }

  async function saveSetupAsTemplate(id) {
    const record = ctx.model.get(id);
    if (!record) return;
    const name = await ctx.askText('Save as a template', 'Name of the template:', withoutTryNumber(ctx.sessionName(record)));
    if (!name) return;
    const isTry = Boolean(record.group);
    const template = {
      name,
      folder: isTry ? ctx.rootOf(record.cwd) : record.cwd,
      prompt: record.groupTask || record.autoTitle || '',
      model: argValue(record.extraArgs, '--model'),
      mode: argValue(record.extraArgs, '--permission-mode'),
      worktree: Boolean(record.worktree) && !isTry,
      tries: Number(record.tries) || 1,
    };
    try {
      await saveTemplate(template);
      ctx.showNote(`Saved the template "${name}". Run it from the Run button or Search Everywhere.`, 'warn', 5000);
    } catch (error) {
      ctx.showNote(`Could not save the template: ${error?.message ?? error}`, 'err');
    }
  }

  return { loadTemplates, runTemplate, saveTemplate, deleteTemplate, saveSetupAsTemplate };
}

// ctx: invoke, model (SessionModel), newRecord(id, fields), consoles, compose, drawer, roots(),
// addRoot(path), rootOf(path), sessionName(record), selectSession(id), moveToActive(record),
// jobRunIds() (Set), saveSoon(), renderAll(), showNote(text, kind, ms), confirmDialog(title, text, ok),
// askText(title, label, initial), log(level, msg), activity(kind, text, record), uuid(),
// getPast()/setPast(rows), getTemplates()/setTemplates(list), forgetJobRun(id), closeHistory()
export function createStarter(ctx) {
  const starting = createStarting(ctx);
  const past = createPast(ctx);
  const closing = createClosing(ctx, past);
  const templates = createTemplates(ctx, starting);
  const { startSession, startNewSessions, checkFolder, adoptFolder } = starting;
  const { loadPast, schedulePastReload, pastEntry, notePast, openPastSession, openSessionById, continueJobRun } = past;
  const { closeSession, deleteSession } = closing;
  const { loadTemplates, runTemplate, saveTemplate, deleteTemplate, saveSetupAsTemplate } = templates;
  const getPast = () => ctx.getPast();
  const pastFailure = () => past.failure();

  return {
    startSession,
    startNewSessions,
    checkFolder,
    adoptFolder,
    closeSession,
    deleteSession,
    loadPast,
    schedulePastReload,
    pastList: getPast,
    pastFailure,
    pastEntry,
    pastModified: (id) => pastEntry(id)?.modified_ms ?? null,
    notePast,
    openPastSession,
    openSessionById,
    continueJobRun,
    templates: () => ctx.getTemplates(),
    loadTemplates,
    runTemplate,
    saveTemplate,
    deleteTemplate,
    saveSetupAsTemplate,
  };
}
