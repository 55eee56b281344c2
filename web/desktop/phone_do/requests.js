// What the page does for a phone's request that only it can carry out, because it owns the
// session list, the templates, the Activity timeline and the Docs scope. Without the DOM: every
// handler gets the page through `ctx` and answers a value or throws the sentence the phone shows.
import { templateSummary } from '../core/templates_model.js';
import { modeModelArgs } from '../core/spawn_args.js';
import { RECENT_MS } from '../core/places.js';
import { errorText } from '../core/errors.js';

export const UNKNOWN_REQUEST = 'The computer does not know how to do that.';
export const ACTIVITY_FOR_PHONES = 150;
export const RUNNING_ELSEWHERE =
  'This session may still be running in a terminal on the computer. Close it there, then resume it again.';
export const NOT_STARTED = 'The session could not be started on the computer; its console there says why.';
export const STILL_STARTING = 'The session is still starting on the computer.';
// Well inside the host's 25 s wait for the answer.
const START_WAIT_MS = 20000;

// ctx: sessions() (listed records, in list order), session(id), sessionName(record), templates(),
// checkFolder(folder, worktree) -> error text or null, startNewSessions(options), renameDone(),
// closeSession(id), selectSession(id), openPastSession(id) -> whether it was in the past list,
// relist(record) -> the record back in the list, startSession(record, how), ended (Map of the sessions
// a phone ended here: id -> {record, at}), docsAdded(), activity(n) (entries, newest first), shortName(path).

const refuse = (sentence) => {
  throw new Error(sentence);
};

const text = (value) => (typeof value === 'string' ? value : '');

function listed(ctx, id, missing) {
  const record = ctx.session(id);
  if (!record) refuse(missing);
  return record;
}

// The new session is the first listed one that was not there before the start.
async function startAndFind(ctx, options) {
  const before = new Set(ctx.sessions().map((record) => record.id));
  await ctx.startNewSessions(options);
  return { session: ctx.sessions().find((record) => !before.has(record.id))?.id ?? null };
}

async function startFromTemplate(ctx, args) {
  const template = ctx.templates().find((entry) => entry?.id === args.template);
  if (!template) refuse('That template is not on the computer any more.');
  const tries = Number(template.tries) > 1 ? Number(template.tries) : 1;
  const worktree = Boolean(template.worktree) || tries > 1;
  const folderError = await ctx.checkFolder(template.folder, worktree);
  if (folderError) refuse(folderError);
  const prompt = text(args.prompt).trim() || String(template.prompt ?? '').trim();
  if (tries > 1 && !prompt) refuse('This template runs parallel tries and needs a first message.');
  const extra = modeModelArgs(template.mode, template.model);
  return startAndFind(ctx, { folder: template.folder, name: template.name ?? '', worktree, prompt, tries, extra });
}

// The host has checked the folder; a phone start adds no workspace and checks nothing more.
function startInFolder(ctx, args) {
  return startAndFind(ctx, {
    folder: args.cwd,
    name: text(args.name),
    worktree: false,
    prompt: text(args.prompt),
    tries: 1,
    extra: modeModelArgs(text(args.mode), text(args.model)),
  });
}

function start(ctx, args) {
  if (text(args.template)) return startFromTemplate(ctx, args);
  if (text(args.cwd)) return startInFolder(ctx, args);
  return refuse(UNKNOWN_REQUEST);
}

function templates(ctx) {
  return ctx.templates().map((template) => ({
    id: template.id,
    name: template.name,
    folder: template.folder,
    summary: templateSummary(template, ctx.shortName),
    prompt: String(template.prompt ?? '').trim() !== '',
  }));
}

function needs(args, key) {
  if (!text(args[key])) refuse(UNKNOWN_REQUEST);
  return args[key];
}

function rename(ctx, args) {
  const record = listed(ctx, needs(args, 'session'), 'That session is not open on the computer. Resume it first.');
  record.name = text(args.name).trim();
  ctx.renameDone();
  return { name: ctx.sessionName(record) };
}

// The record is kept: the session runs nowhere once it is ended here, and a resume brings it back
// under its name.
async function end(ctx, args) {
  const record = listed(ctx, needs(args, 'session'), 'That session is not open on the computer.');
  await ctx.closeSession(record.id);
  ctx.ended.set(record.id, { record, at: Date.now() });
  return {};
}

// The session in the list and in view: listed already, back from a phone's end a moment ago, or
// opened from the past sessions (which may start it).
function bringBack(ctx, id) {
  const ended = ctx.ended.get(id);
  ctx.ended.delete(id);
  let record = ctx.session(id);
  if (!record && ended && Date.now() - ended.at < RECENT_MS) {
    record = ctx.relist(Object.assign(ended.record, { running: false, external: false, status: 'suspended' }));
  }
  if (record) {
    ctx.selectSession(id);
    return record;
  }
  if (!ctx.openPastSession(id)) refuse("That session is not on the computer's list any more.");
  record = ctx.session(id);
  if (ended?.record.name) {
    record.name = ended.record.name;
    ctx.renameDone();
  }
  return record;
}

// A start already set off by the selection ends with the console running or the record exited.
async function startSettled(record) {
  const until = Date.now() + START_WAIT_MS;
  while (record.status === 'starting' && !record.running && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Answered once the session runs, or with the reason it does not.
async function resume(ctx, args) {
  const id = needs(args, 'session');
  const record = bringBack(ctx, id);
  await startSettled(record);
  if (record.running) return { session: id };
  if (record.external) refuse(RUNNING_ELSEWHERE);
  if (record.status === 'starting') refuse(STILL_STARTING);
  await ctx.startSession(record, 'resume');
  if (!record.running) refuse(NOT_STARTED);
  return { session: id };
}

function docsScope(ctx) {
  const added = ctx.docsAdded();
  return {
    sessions: ctx.sessions().map((record) => ({ id: record.id, cwd: record.cwd })),
    added: Array.isArray(added) ? added : [],
  };
}

function activity(ctx) {
  return ctx.activity(ACTIVITY_FOR_PHONES).map((entry) => ({
    t: entry.t,
    kind: entry.kind,
    text: entry.text,
    where: entry.cwd ? ctx.shortName(entry.cwd) : '',
    sid: entry.sid && ctx.session(entry.sid) ? entry.sid : '',
  }));
}

export const PHONE_REQUESTS = Object.freeze({
  start,
  templates,
  rename,
  end,
  docs_scope: docsScope,
  activity,
  resume,
});

// The answer of one request: {ok: true, result} or {ok: false, result: the sentence}.
export async function runPhoneRequest(ctx, cmd, args) {
  const handler = Object.hasOwn(PHONE_REQUESTS, cmd) ? PHONE_REQUESTS[cmd] : null;
  if (!handler) return { ok: false, result: UNKNOWN_REQUEST };
  const given = args !== null && typeof args === 'object' && !Array.isArray(args) ? args : {};
  try {
    return { ok: true, result: await handler(ctx, given) };
  } catch (error) {
    return { ok: false, result: error instanceof Error ? error.message : errorText(error) };
  }
}

// `phone-do`: the request runs and is answered with `phone_done`; a failing answer is let go.
// ctx also: call(name, args), log(level, msg).
export async function answerPhoneDo(ctx, payload) {
  const id = payload?.id;
  if (!Number.isInteger(id) || id < 0) return;
  const cmd = text(payload.cmd);
  const { ok, result } = await runPhoneRequest(ctx, cmd, payload.args);
  if (!ok) ctx.log('warn', `phone: ${cmd} failed`);
  try {
    await ctx.call('phone_done', { id, ok, result });
  } catch {
    // The host's own time limit answers the phone.
  }
}
