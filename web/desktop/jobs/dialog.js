// The job dialog (dlgJob): create, edit, delete and start a job.
import { el, dialog, byId } from '../core/dom.js';
import { errorText } from '../core/errors.js';
import { SCHEDULE_PRESETS, WEEKDAYS, controlsToCron, cronToControls, previewLine, shownControls } from './schedule.js';
import { buildJobInput, missingSecretValue, permissionSummary, startPermissions } from './job_form.js';

const INSTRUCTION_REMARK = '(what the agent should do each time - it runs unattended and cannot ask you questions)';
const KIND_HINT =
  'A review job covers only what changed since its last review - new commits and new uncommitted work. With nothing new it ends at once, without running Claude.';
const MISSED_RUNS =
  'Runs while Tallowbrook is running; a run missed while the computer was off runs once when Tallowbrook starts.';
const AUTO_WARNING =
  'Unattended full auto can change files and run any command without you watching. Prefer the specific options above.';
const SECRETS_REMARK =
  "(encrypted with your user account's key; given to the agent as environment variables, never shown)";
const NOTIFY_CHOICES = [
  ['always', 'after every run'],
  ['attention', 'only when it needs attention or fails'],
  ['never', 'never (just keep the report)'],
];
const SPECIFIC_PERMISSIONS = ['permRead', 'permSearch', 'permFetch', 'permEdit', 'permCmd'];
const CONTROL_DELAY_MS = 150;
const TYPING_DELAY_MS = 250;

const option = ([value, label]) => el('option', { value: String(value), text: label });
const check = (id, text, checked = false) => el('label', { class: 'tb-check' }, el('input', { type: 'checkbox', id, checked }), text);
const labelled = (id, text, field) => el('span', { class: 'job-field' }, el('label', { for: id, text }), field);

function build() {
  return [
    el('h3', { id: 'jobTitle' }),
    el('label', { for: 'jobName', text: 'Name' }),
    el('input', { type: 'text', id: 'jobName', placeholder: 'e.g. Website views' }),
    el('label', { for: 'jobFolder', text: 'Folder the agent works in' }),
    el('div', { class: 'tb-row' }, el('input', { type: 'text', id: 'jobFolder', spellcheck: 'false' }), el('button', { type: 'button', id: 'jobBrowse', text: 'Browse…' })),
    el('label', { for: 'jobPrompt' }, 'Instruction ', el('span', { class: 'tb-muted', text: INSTRUCTION_REMARK })),
    el('textarea', { id: 'jobPrompt', rows: 6 }),
    el('div', { id: 'jobKindHint', class: 'tb-muted job-hint', hidden: true, text: KIND_HINT }),
    el(
      'fieldset',
      { class: 'job-group' },
      el('legend', { text: 'Schedule' }),
      el(
        'div',
        { class: 'tb-row job-schedule' },
        el('select', { id: 'jobPreset', 'aria-label': 'Schedule' }, ...SCHEDULE_PRESETS.map(option)),
        el('span', { id: 'jobDayBox' }, 'on ', el('select', { id: 'jobDay', 'aria-label': 'Weekday' }, ...WEEKDAYS.map(option))),
        el('span', { id: 'jobDomBox' }, 'on day ', el('input', { type: 'number', id: 'jobDom', min: '1', max: '28', value: '1' })),
        el('span', { id: 'jobEveryBox' }, 'every ', el('input', { type: 'number', id: 'jobEvery', min: '1', max: '59', value: '15' }), ' min'),
        el('span', { id: 'jobTimeBox' }, 'at ', el('input', { type: 'time', id: 'jobTime', value: '09:00' })),
      ),
      el('input', { type: 'text', id: 'jobCron', title: 'cron: minute hour day month weekday', spellcheck: 'false' }),
      el('div', { id: 'jobPreview', class: 'job-preview' }),
      el('div', { class: 'tb-muted job-hint', text: MISSED_RUNS }),
    ),
    el(
      'fieldset',
      { class: 'job-group' },
      el('legend', {}, 'What may the agent do? ', el('span', { class: 'tb-muted', text: '(nothing is allowed unless you tick it)' })),
      check('permRead', 'Read files in the folder'),
      check('permSearch', 'Search the web'),
      check('permFetch', 'Fetch web pages'),
      check('permEdit', 'Create and edit files'),
      check('permCmd', 'Run these commands only (one pattern per line, e.g. curl *)'),
      el('textarea', { id: 'permCmds', rows: 3, placeholder: 'curl *', spellcheck: 'false' }),
      check('permAuto', 'Full auto - allow everything (edits, any command)'),
      el('div', { id: 'permAutoWarn', class: 'job-warn', hidden: true, text: AUTO_WARNING }),
      el('div', { id: 'permSummary', class: 'tb-muted' }),
    ),
    el(
      'fieldset',
      { class: 'job-group' },
      el('legend', {}, 'Secrets ', el('span', { class: 'tb-muted', text: SECRETS_REMARK })),
      el('div', { id: 'jobSecrets' }),
      el('button', { type: 'button', id: 'jobAddSecret', text: '＋ Add secret' }),
    ),
    el(
      'div',
      { class: 'tb-row job-options' },
      labelled('jobNotify', 'Notify me', el('select', { id: 'jobNotify' }, ...NOTIFY_CHOICES.map(option))),
      labelled('jobTimeout', 'Timeout (min)', el('input', { type: 'number', id: 'jobTimeout', min: '1', max: '240', value: '10' })),
      labelled('jobModel', 'Model', el('input', { type: 'text', id: 'jobModel', placeholder: 'default', title: 'optional, e.g. sonnet or opus', spellcheck: 'false' })),
      labelled(
        'jobBudget',
        'Budget ($)',
        el('input', { type: 'number', id: 'jobBudget', min: '0', step: '0.5', placeholder: 'no limit', title: 'Stop the run when it has spent this much, at API prices' }),
      ),
    ),
    check('jobEnabled', 'Enabled', true),
    el('div', { id: 'jobErr', class: 'tb-err' }),
    el(
      'div',
      { class: 'tb-buttons' },
      el('button', { type: 'button', id: 'jobDelete', text: 'Delete job' }),
      el('span', { style: 'flex:1' }),
      el('button', { type: 'button', 'data-close': true, text: 'Cancel' }),
      el('button', { type: 'button', id: 'jobSave', class: 'primary', text: 'Save' }),
      el('button', { type: 'button', id: 'jobSaveRun', text: 'Save & run now' }),
    ),
  ];
}

// The schedule's controls: those the preset needs shown, the cron expression they make, and the
// preview of its next runs.
function createSchedule(ctx, field, timers) {
  let previewTimer = null;
  let previewCount = 0;

  function controls() {
    return {
      preset: field('jobPreset').value,
      time: field('jobTime').value,
      weekday: field('jobDay').value,
      every: field('jobEvery').value,
      day: field('jobDom').value,
      custom: field('jobCron').value,
    };
  }

  function showPreview({ text, error }) {
    const line = field('jobPreview');
    line.textContent = text;
    line.classList.toggle('err', error);
  }

  function previewSoon(delay) {
    if (previewTimer !== null) timers.clearTimeout(previewTimer);
    previewTimer = timers.setTimeout(async () => {
      previewTimer = null;
      const count = ++previewCount;
      try {
        const preview = await ctx.call('cron_preview', { expr: field('jobCron').value });
        if (count === previewCount) showPreview(previewLine(preview));
      } catch (error) {
        if (count === previewCount) showPreview({ text: errorText(error), error: true });
      }
    }, delay);
  }

  function scheduleChanged(delay = CONTROL_DELAY_MS) {
    const preset = field('jobPreset').value;
    const shown = shownControls(preset);
    field('jobTimeBox').hidden = !shown.time;
    field('jobDayBox').hidden = !shown.weekday;
    field('jobEveryBox').hidden = !shown.every;
    field('jobDomBox').hidden = !shown.day;
    field('jobCron').readOnly = !shown.cronEditable;
    if (!shown.cronEditable) field('jobCron').value = controlsToCron(controls());
    previewSoon(delay);
  }

  return { scheduleChanged, previewSoon };
}

// ctx: call(name, args), log(level, text), pickFolder(at) → path or null, defaultFolder(),
// saved({id, run}) after a save, deleted(id) after a delete, timers (setTimeout, clearTimeout).
export function createJobDialog(ctx) {
  const node = dialog('dlgJob', build);
  const field = byId;
  const timers = ctx.timers ?? globalThis;
  const { scheduleChanged, previewSoon } = createSchedule(ctx, field, timers);
  let editing = null;
  let kind = null;
  let deleteArmed = false;

  function permissionsChanged() {
    const auto = field('permAuto').checked;
    for (const id of SPECIFIC_PERMISSIONS) field(id).disabled = auto;
    field('permCmds').disabled = auto || !field('permCmd').checked;
    field('permAutoWarn').hidden = !auto;
    field('permSummary').textContent = permissionSummary({
      read: field('permRead').checked,
      web_search: field('permSearch').checked,
      web_fetch: field('permFetch').checked,
      commands: field('permCmd').checked,
      edit: field('permEdit').checked,
      full_auto: auto,
    });
  }

  function addSecretRow(name = '') {
    const row = el(
      'div',
      { class: 'tb-row job-secret' },
      el('input', { type: 'text', class: 'secret-name', value: name, placeholder: 'NAME (e.g. CF_API_TOKEN)', spellcheck: 'false' }),
      el('input', {
        type: 'password',
        class: 'secret-value',
        placeholder: editing ? 'stored - leave empty to keep' : 'value',
        autocomplete: 'off',
      }),
      el('button', { type: 'button', class: 'icon-btn', title: 'Remove', text: '✕', onclick: () => row.remove() }),
    );
    field('jobSecrets').append(row);
    return row;
  }

  function error(text) {
    field('jobErr').textContent = text ?? '';
  }

  function resetDelete() {
    deleteArmed = false;
    field('jobDelete').textContent = 'Delete job';
  }

  // job: a JobView to edit, or none; preset: a preset job (job_form.presetJob), or none.
  function open(job = null, preset = null) {
    editing = job;
    kind = job ? (job.kind ?? null) : (preset?.kind ?? null);
    const source = job ?? preset ?? {};
    field('jobKindHint').hidden = kind !== 'review';
    field('jobTitle').textContent = job ? `Edit job - ${job.name}` : 'New scheduled job';
    field('jobName').value = source.name ?? '';
    field('jobPrompt').value = source.prompt ?? '';
    field('jobNotify').value = source.notify ?? 'always';
    field('jobModel').value = source.model ?? '';
    field('jobBudget').value = source.max_cost != null ? String(source.max_cost) : '';
    field('jobTimeout').value = String(source.timeout_min ?? 10);
    field('jobEnabled').checked = source.enabled ?? true;
    field('jobFolder').value = job ? job.folder : ctx.defaultFolder();

    const cron = source.cron ?? '0 9 * * *';
    const set = cronToControls(cron);
    field('jobPreset').value = set.preset;
    field('jobTime').value = set.time;
    field('jobDay').value = String(set.weekday);
    field('jobEvery').value = String(set.every);
    field('jobDom').value = String(set.day);
    field('jobCron').value = cron;

    const permissions = startPermissions(job, preset);
    field('permRead').checked = Boolean(permissions.read);
    field('permSearch').checked = Boolean(permissions.web_search);
    field('permFetch').checked = Boolean(permissions.web_fetch);
    field('permEdit').checked = Boolean(permissions.edit);
    field('permAuto').checked = Boolean(permissions.full_auto);
    field('permCmd').checked = permissions.commands.length > 0;
    field('permCmds').value = permissions.commands.join('\n');

    field('jobSecrets').replaceChildren();
    for (const name of job ? (job.secret_names ?? []) : (preset?.secretNames ?? [])) addSecretRow(name);
    field('jobDelete').hidden = !job;
    resetDelete();
    error('');
    scheduleChanged(0);
    permissionsChanged();
    if (!node.open) node.showModal();
    field(job ? 'jobPrompt' : 'jobName').focus();
  }

  function formValues() {
    return {
      name: field('jobName').value,
      folder: field('jobFolder').value,
      prompt: field('jobPrompt').value,
      cron: field('jobCron').value,
      enabled: field('jobEnabled').checked,
      read: field('permRead').checked,
      search: field('permSearch').checked,
      fetch: field('permFetch').checked,
      edit: field('permEdit').checked,
      commandsOn: field('permCmd').checked,
      commands: field('permCmds').value,
      fullAuto: field('permAuto').checked,
      notify: field('jobNotify').value,
      timeout: field('jobTimeout').value,
      model: field('jobModel').value,
      budget: field('jobBudget').value,
      secrets: [...field('jobSecrets').querySelectorAll('.job-secret')].map((row) => ({
        name: row.querySelector('.secret-name').value,
        value: row.querySelector('.secret-value').value,
      })),
    };
  }

  async function save(run) {
    const input = buildJobInput(formValues(), { id: editing?.id ?? null, kind });
    const missing = missingSecretValue(input.secrets, editing?.secret_names);
    if (missing) return error(missing);
    let id;
    try {
      id = await ctx.call('job_save', { input });
    } catch (failure) {
      return error(errorText(failure));
    }
    node.close('ok');
    ctx.saved({ id, run });
  }

  async function remove() {
    if (!deleteArmed) {
      deleteArmed = true;
      field('jobDelete').textContent = 'Click again to delete';
      return;
    }
    const id = editing?.id;
    try {
      await ctx.call('job_delete', { id });
    } catch (failure) {
      return error(errorText(failure));
    }
    node.close('ok');
    ctx.deleted(id);
  }

  for (const id of ['jobPreset', 'jobDay', 'jobDom', 'jobEvery', 'jobTime']) {
    field(id).addEventListener('input', () => scheduleChanged());
    field(id).addEventListener('change', () => scheduleChanged());
  }
  field('jobCron').addEventListener('input', () => {
    if (field('jobPreset').value === 'custom') previewSoon(TYPING_DELAY_MS);
  });
  for (const id of [...SPECIFIC_PERMISSIONS, 'permAuto']) field(id).addEventListener('change', permissionsChanged);
  field('jobAddSecret').addEventListener('click', () => addSecretRow().querySelector('.secret-name').focus());
  field('jobBrowse').addEventListener('click', async () => {
    const path = await ctx.pickFolder(field('jobFolder').value);
    if (path) field('jobFolder').value = path;
  });
  field('jobSave').addEventListener('click', () => save(false));
  field('jobSaveRun').addEventListener('click', () => save(true));
  field('jobDelete').addEventListener('click', remove);
  node.addEventListener('close', resetDelete);

  return { open, isOpen: () => node.open };
}
