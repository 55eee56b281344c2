// What the details drawer shows of a session's digest: sections of plain texts.

function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

function seconds(startMs, endMs) {
  return Math.max(1, Math.floor((endMs - startMs) / 1000));
}

export function agentDuration(startMs, endMs) {
  const s = seconds(startMs, endMs);
  return s < 90 ? `${s}s` : `${Math.round(s / 60)}m`;
}

export function turnDuration(startMs, endMs) {
  const s = seconds(startMs, endMs);
  return s < 90 ? `${s}s` : `${Math.round(s / 60)} min`;
}

// A file's folder relative to the session's folder, in "/" form.
export function relativeFolder(path, cwd) {
  const file = String(path ?? '').replace(/\\/g, '/');
  const base = String(cwd ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
  const folder = file.slice(0, Math.max(0, file.lastIndexOf('/')));
  if (base && (folder === base || folder.startsWith(`${base}/`))) return folder.slice(base.length + 1);
  return folder;
}

export function fileName(path) {
  const file = String(path ?? '').replace(/\\/g, '/');
  return file.slice(file.lastIndexOf('/') + 1);
}

function tasksSection(tasks) {
  if (!Array.isArray(tasks) || tasks.length === 0) return null;
  const done = tasks.filter((task) => task.status === 'completed').length;
  return {
    kind: 'tasks',
    title: 'Tasks',
    head: `${done} of ${tasks.length} done`,
    bar: done / tasks.length,
    items: tasks.map((task) => ({
      status: task.status,
      text: task.status === 'in_progress' && task.active ? task.active : task.subject,
    })),
  };
}

function agentsSection(agents, now) {
  if (!Array.isArray(agents) || agents.length === 0) return null;
  const running = agents.filter((agent) => agent.status === 'running').length;
  return {
    kind: 'agents',
    title: 'Subagents',
    head: running > 0 ? `${running} running` : 'all finished',
    items: agents.map((agent) => {
      const isRunning = agent.status === 'running';
      const end = isRunning ? now : (agent.ended_ms ?? now);
      const detail = [agent.kind, isRunning ? 'running' : agent.status];
      if (agent.started_ms) detail.push(agentDuration(agent.started_ms, end));
      return { text: agent.description ?? '', detail: detail.filter(Boolean).join(', '), running: isRunning };
    }),
  };
}

function walkSection(walk, { working, cwd, now }) {
  if (!walk || (!walk.prompt && !walk.started_ms && !(walk.files?.length > 0))) return null;
  const head = [];
  if (walk.started_ms) head.push(turnDuration(walk.started_ms, working ? now : (walk.ended_ms ?? now)));
  head.push(`${walk.tool_calls ?? 0} tool call${walk.tool_calls === 1 ? '' : 's'}`);
  let tests = '';
  if (walk.tests_run > 0) {
    tests = `${plural(walk.tests_run, 'test run')}, ${walk.tests_failed > 0 ? `${walk.tests_failed} failed` : 'all passed'}`;
  }
  const files = (walk.files ?? []).map((file) => ({
    path: file.path,
    mark: file.created ? 'A' : 'M',
    name: fileName(file.path),
    folder: relativeFolder(file.path, cwd),
    edits: file.edits > 1 ? `${file.edits} edits` : '',
  }));
  const commands = (walk.commands ?? []).map((command) => ({
    text: command.command,
    state: command.pending ? 'running' : command.ok ? 'ok' : 'failed',
  }));
  return {
    kind: 'walk',
    title: working ? 'This turn so far' : 'Last turn',
    head: head.join(' · '),
    prompt: walk.prompt ?? '',
    tests,
    files,
    commands,
    summary: !working && walk.summary ? walk.summary : '',
  };
}

function imagesSection(count) {
  if (!(count > 0)) return null;
  return { kind: 'images', title: 'Images', head: `${count} from tools` };
}

// Either {message} or {sections}.
export function drawerContent({ session, digest, working = false, now = Date.now() }) {
  if (!session) return { message: 'Open a session to see its tasks, subagents and last turn.' };
  if (!digest) return { message: 'Reading the session...' };
  const sections = [
    tasksSection(digest.tasks),
    agentsSection(digest.agents, now),
    walkSection(digest.walk, { working, cwd: session.cwd, now }),
    imagesSection(digest.images),
  ].filter(Boolean);
  if (sections.length === 0) {
    return { message: 'Nothing to show yet - tasks, subagents and the turn\'s files appear here as Claude works.' };
  }
  return { sections };
}
