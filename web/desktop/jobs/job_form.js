// What the job dialog sends and checks: the JobInput built from its fields, the presets, the
// permission summary and the default folder. DOM-free.

export const TRAFFIC_PROMPT = `Report this website's traffic from Cloudflare for the last 7 complete days, compared with the 7 days before.

Call Cloudflare's GraphQL Analytics API with curl: POST https://api.cloudflare.com/client/v4/graphql with the headers "Authorization: Bearer $CF_API_TOKEN" and "Content-Type: application/json". Query httpRequests1dGroups (limit 31, filtered by the date range, ordered by date ascending) on the zone $CF_ZONE_TAG, with the dimension date and the sums of requests and pageViews and the unique visitors (uniq uniques).

Show:
- a table per day: date, page views, unique visitors, requests;
- the totals of both weeks with the percentage change;
- a line chart of the daily page views over the 14 days, as a \`chart\` code block holding JSON: {"type": "line", "title": "Page views", "labels": [dates], "series": [{"name": "page views", "values": [numbers]}]};
- the busiest day.

It needs attention when page views fell by more than 30% week over week, or when the API call failed: then say what failed. Never print the token.`;

// The two ready-made jobs; the review one takes its instruction and commands from review_defaults.
export function presetJob(kind, reviewDefaults = { prompt: '', commands: [] }) {
  if (kind === 'review') {
    return {
      name: 'Code review',
      prompt: reviewDefaults.prompt,
      cron: '0 18 * * 1-5',
      permissions: { read: true, commands: [...reviewDefaults.commands] },
      secretNames: [],
      notify: 'attention',
      kind: 'review',
    };
  }
  if (kind === 'cloudflare') {
    return {
      name: 'Website views (Cloudflare)',
      prompt: TRAFFIC_PROMPT,
      cron: '0 9 * * 1',
      permissions: { commands: ['curl *'] },
      secretNames: ['CF_API_TOKEN', 'CF_ZONE_TAG'],
      notify: 'always',
      kind: null,
    };
  }
  return null;
}

const NO_PERMISSIONS = Object.freeze({ read: false, web_search: false, web_fetch: false, edit: false, commands: [], full_auto: false });

// The job's permissions, else none, with the preset's laid over them.
export function startPermissions(job, preset) {
  return { ...NO_PERMISSIONS, ...(job?.permissions ?? {}), ...(preset?.permissions ?? {}) };
}

export function permissionSummary({ read, web_search, web_fetch, commands, edit, full_auto }) {
  if (full_auto) return 'The agent may do anything a normal session in auto mode can.';
  const items = [
    [read, 'read files'],
    [web_search, 'web search'],
    [web_fetch, 'fetch web pages'],
    [commands, 'run the listed commands'],
    [edit, 'edit files'],
  ]
    .filter(([on]) => on)
    .map(([, text]) => text);
  if (items.length === 0) return 'No tools allowed - the agent can only think and write the report.';
  return `The agent may only: ${items.join(', ')}. Everything else is denied.`;
}

export function commandLines(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean);
}

// form: the dialog's fields as typed: {name, folder, prompt, cron, enabled, read, search, fetch,
// edit, commandsOn, commands (text), fullAuto, notify, timeout, model, budget, secrets [{name, value}]}.
export function buildJobInput(form, { id = null, kind = null } = {}) {
  const timeout = Math.round(Number(form.timeout));
  const budget = Number(form.budget);
  const model = String(form.model ?? '').trim();
  return {
    id,
    name: form.name,
    folder: String(form.folder ?? '').trim(),
    prompt: form.prompt,
    cron: form.cron,
    enabled: Boolean(form.enabled),
    permissions: {
      read: Boolean(form.read),
      web_search: Boolean(form.search),
      web_fetch: Boolean(form.fetch),
      edit: Boolean(form.edit),
      commands: form.commandsOn ? commandLines(form.commands) : [],
      full_auto: Boolean(form.fullAuto),
    },
    notify: form.notify,
    timeout_min: Number.isFinite(timeout) && timeout > 0 ? timeout : 10,
    model: model || null,
    secrets: (form.secrets ?? [])
      .map((row) => ({ name: String(row.name ?? '').trim(), value: String(row.value ?? '') }))
      .filter((row) => row.name),
    kind,
    max_cost: String(form.budget ?? '').trim() !== '' && Number.isFinite(budget) && budget > 0 ? budget : null,
  };
}

// The first secret row without a value that cannot keep a stored one, as the sentence to show.
export function missingSecretValue(secrets, storedNames) {
  const stored = new Set(storedNames ?? []);
  const row = secrets.find((secret) => secret.value === '' && !stored.has(secret.name));
  return row ? `Enter a value for ${row.name} (or remove that row).` : null;
}

// The workspace root of the selected session; else the root of the most recently active session
// (or the newest past session) when it is a workspace root; else the first root.
export function defaultFolder({ active, sessions, past, roots, rootOf }) {
  if (active) return rootOf(active.cwd);
  const newest = [...sessions].sort((a, b) => (b.lastEvent ?? 0) - (a.lastEvent ?? 0))[0];
  const folder = newest?.cwd ?? past[0]?.cwd;
  if (folder && roots.includes(rootOf(folder))) return rootOf(folder);
  return roots[0] ?? '';
}
