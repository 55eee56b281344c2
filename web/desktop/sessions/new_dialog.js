// The new-session dialog: folder, name, first prompt, worktree, mode, model, tries and templates.
import { el, dialog, byId } from '../core/dom.js';
import { checkStartValues, modeModelArgs } from '../core/spawn_args.js';
import {
  START_MODE_CHOICES,
  MODEL_SUGGESTIONS,
  TRIES_CHOICES,
  templateSummary,
  templateNameProposal,
  rootDefaultsKey,
  chipFolder,
} from '../core/templates_model.js';

const TRIES_HELP =
  'Each try is its own session in its own git worktree, all given the same first prompt, so you can compare what they make.';

function build() {
  const option = ([value, label]) => el('option', { value: String(value), text: label });
  return [
    el('h3', { text: 'New session' }),
    el(
      'div',
      { id: 'newTplRow', hidden: true },
      el('label', { for: 'newTemplate', text: 'Template' }),
      el('div', { class: 'tb-row' }, el('select', { id: 'newTemplate' }), el('button', { type: 'button', id: 'newDelTpl', text: 'Delete', hidden: true })),
    ),
    el('label', { for: 'newRoot', text: 'Workspace' }),
    el('select', { id: 'newRoot' }),
    el('label', { for: 'newCwd', text: 'Folder' }),
    el('div', { class: 'tb-row' }, el('input', { type: 'text', id: 'newCwd', spellcheck: 'false' }), el('button', { type: 'button', id: 'newBrowse', text: 'Browse…' })),
    el('div', { id: 'newRepos', class: 'tb-chips' }),
    el('label', { for: 'newName', text: 'Name (optional)' }),
    el('input', { type: 'text', id: 'newName' }),
    el('label', { for: 'newPrompt', text: 'First prompt (optional)' }),
    el('textarea', { id: 'newPrompt', rows: 4 }),
    el('label', { class: 'tb-check' }, el('input', { type: 'checkbox', id: 'newWorktree' }), 'Run in its own git worktree'),
    el('label', { for: 'newMode', text: 'Start mode' }),
    el('select', { id: 'newMode' }, ...START_MODE_CHOICES.map(option)),
    el('label', { for: 'newModel', text: 'Model (optional)' }),
    el('input', { type: 'text', id: 'newModel', list: 'newModels', spellcheck: 'false' }),
    el('datalist', { id: 'newModels' }, ...MODEL_SUGGESTIONS.map((model) => el('option', { value: model }))),
    el('label', { for: 'newTries', text: 'Parallel tries' }),
    el('select', { id: 'newTries' }, ...TRIES_CHOICES.map(option)),
    el('div', { id: 'newTriesHelp', class: 'tb-muted', hidden: true, text: TRIES_HELP }),
    el('label', { class: 'tb-check' }, el('input', { type: 'checkbox', id: 'newRemember' }), 'Use this mode and model for new sessions in this workspace'),
    el('div', { id: 'newErr', class: 'tb-err' }),
    el(
      'div',
      { class: 'tb-buttons' },
      el('button', { type: 'button', id: 'newSaveTpl', text: 'Save as template' }),
      el('span', { style: 'flex:1' }),
      el('button', { type: 'button', 'data-close': true, text: 'Cancel' }),
      el('button', { type: 'button', id: 'newGo', class: 'primary', text: 'Start' }),
    ),
  ];
}

// The folder of the new session: a workspace, a folder in it (its repositories as chips), or any
// folder browsed to; the workspace's remembered mode and model.
function createFolderChoice({ ctx, field, error }) {
  let chipsToken = 0;

  function setFolder(path) {
    field('newCwd').value = path;
    error('');
  }

  function workspaceLabel(root) {
    return `${ctx.shortName(root)} — ${root}`;
  }

  function defaultWorkspace() {
    const roots = ctx.roots();
    const active = ctx.model.get(ctx.model.activeId);
    if (active) return ctx.rootOf(active.cwd);
    const newest = ctx.model.list().sort((a, b) => (b.lastEvent ?? 0) - (a.lastEvent ?? 0))[0];
    const folder = newest?.cwd ?? ctx.starter.pastList()[0]?.cwd;
    if (folder && roots.includes(ctx.rootOf(folder))) return ctx.rootOf(folder);
    return roots[0] ?? '';
  }

  function applyDefaults(root) {
    const saved = ctx.settings().rootDefaults?.[rootDefaultsKey(root)] ?? {};
    field('newMode').value = saved.mode ?? '';
    field('newModel').value = saved.model ?? '';
  }

  async function showChips(root) {
    const box = field('newRepos');
    const token = ++chipsToken;
    box.replaceChildren();
    if (!root) return;
    let dirs = [];
    try {
      dirs = await ctx.invoke('list_dirs', { path: root });
    } catch {
      dirs = [];
    }
    if (token !== chipsToken || !Array.isArray(dirs) || dirs.length === 0) return;
    box.replaceChildren(
      el('span', { class: 'tb-muted', text: `Repos in ${ctx.shortName(root)}:` }),
      ...dirs.map((dir) =>
        el('span', {
          class: `tb-chip${dir.git ? ' repo' : ''}`,
          text: dir.name,
          title: dir.git ? 'a git repository' : undefined,
          onclick: () => setFolder(chipFolder(root, dir.name)),
        }),
      ),
    );
  }

  async function browse(title, at) {
    try {
      const path = await ctx.openDialog({ directory: true, title, defaultPath: at || undefined });
      return typeof path === 'string' ? path : null;
    } catch {
      return null;
    }
  }

  field('newRoot').addEventListener('change', async () => {
    const root = field('newRoot').value;
    if (!root) {
      showChips('');
      const path = await browse('Choose a folder for the session', field('newCwd').value);
      if (path) setFolder(path);
      return;
    }
    setFolder(root);
    applyDefaults(root);
    showChips(root);
  });
  field('newBrowse').addEventListener('click', async () => {
    const path = await browse('Choose a folder for the session', field('newCwd').value);
    if (path) setFolder(path);
  });

  return { setFolder, workspaceLabel, defaultWorkspace, applyDefaults, showChips };
}

// The templates: one chosen fills the fields, the fields are saved as one, one is deleted.
function createTemplateChoice({ ctx, field, error }) {
  function fillTemplates(selectedName) {
    const list = ctx.starter.templates();
    field('newTplRow').hidden = list.length === 0;
    const select = field('newTemplate');
    select.replaceChildren(
      el('option', { value: '', text: 'None - set it up below' }),
      ...list.map((template) =>
        el('option', { value: template.id, text: `${template.name} - ${templateSummary(template, ctx.shortName)}` }),
      ),
    );
    const chosen = list.find((template) => template.name === selectedName);
    select.value = chosen ? chosen.id : '';
    field('newDelTpl').hidden = !chosen;
  }

  function selectedTemplate() {
    return ctx.starter.templates().find((template) => template.id === field('newTemplate').value) ?? null;
  }

  async function saveAsTemplate() {
    const folder = field('newCwd').value.trim();
    if (!folder) return error('A template needs a folder.');
    const proposal = templateNameProposal(
      { selected: selectedTemplate(), name: field('newName').value, prompt: field('newPrompt').value, folder },
      ctx.shortName,
    );
    const name = await ctx.askText('Save as a template', 'Name of the template (the same name replaces it):', proposal);
    if (!name) return;
    try {
      await ctx.starter.saveTemplate({
        name,
        folder,
        prompt: field('newPrompt').value,
        model: field('newModel').value.trim(),
        mode: field('newMode').value,
        worktree: field('newWorktree').checked,
        tries: Number(field('newTries').value) || 1,
      });
      fillTemplates(name);
    } catch (failure) {
      ctx.showNote(`Could not save the template: ${failure?.message ?? failure}`, 'err');
    }
  }

  field('newTemplate').addEventListener('change', () => {
    const template = selectedTemplate();
    field('newDelTpl').hidden = !template;
    if (!template) return;
    field('newCwd').value = template.folder ?? '';
    field('newName').value = template.name ?? '';
    field('newPrompt').value = template.prompt ?? '';
    field('newMode').value = template.mode ?? '';
    field('newModel').value = template.model ?? '';
    field('newWorktree').checked = Boolean(template.worktree);
    field('newTries').value = String(Math.min(4, Math.max(1, Number(template.tries) || 1)));
    field('newTriesHelp').hidden = field('newTries').value === '1';
  });
  field('newDelTpl').addEventListener('click', async () => {
    const template = selectedTemplate();
    if (template && (await ctx.starter.deleteTemplate(template))) fillTemplates('');
  });
  field('newSaveTpl').addEventListener('click', saveAsTemplate);

  return { fillTemplates };
}

// ctx: invoke, starter, model, roots(), rootOf(path), shortName(path), settings(), saveSoon(),
// consoles, showNote(text, kind, ms), askText(title, label, initial), openDialog(options), sessionName
export function createNewDialog(ctx) {
  const node = dialog('dlgNew', build);
  const field = (id) => byId(id);
  const error = (text) => {
    field('newErr').textContent = text ?? '';
  };
  const folders = createFolderChoice({ ctx, field, error });
  const templates = createTemplateChoice({ ctx, field, error });
  const { workspaceLabel, defaultWorkspace, applyDefaults, showChips } = folders;
  const { fillTemplates } = templates;

  node.addEventListener('close', () => ctx.consoles.focusActive());
  // An error stands until the user changes something it may be about.
  node.addEventListener('input', () => error(''));
  node.addEventListener('change', () => error(''));
  // Enter in a field presses Start; in the prompt, where Enter makes a new line, Ctrl+Enter does.
  node.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing || event.defaultPrevented) return;
    const target = event.target;
    const inPrompt = target?.tagName === 'TEXTAREA';
    const inField = inPrompt || target?.tagName === 'INPUT' || target?.tagName === 'SELECT';
    if (!inField || (inPrompt && !event.ctrlKey)) return;
    event.preventDefault();
    go();
  });

  field('newTries').addEventListener('change', () => {
    field('newTriesHelp').hidden = field('newTries').value === '1';
  });
  field('newGo').addEventListener('click', () => go());

  function open({ folder = '', workspace = '' } = {}) {
    const roots = ctx.roots();
    const root = workspace ? ctx.rootOf(workspace) : defaultWorkspace();
    field('newRoot').replaceChildren(
      ...roots.map((path) => el('option', { value: path, text: workspaceLabel(path) })),
      el('option', { value: '', text: 'Other folder…' }),
    );
    field('newRoot').value = roots.includes(root) ? root : '';
    // Without a workspace the folder stays empty until the user picks one: Start never guesses one.
    field('newCwd').value = folder || workspace || field('newRoot').value;
    for (const id of ['newName', 'newPrompt']) field(id).value = '';
    field('newWorktree').checked = false;
    field('newRemember').checked = false;
    field('newTries').value = '1';
    field('newTriesHelp').hidden = true;
    error('');
    applyDefaults(root);
    fillTemplates('');
    showChips(field('newRoot').value);
    if (!node.open) node.showModal();
    // The first field that keeps Start from starting.
    field(field('newCwd').value.trim() ? 'newPrompt' : 'newCwd').focus();
  }

  let going = false;
  async function go() {
    if (going) return;
    going = true;
    try {
      await start();
    } finally {
      going = false;
    }
  }

  async function start() {
    const folder = field('newCwd').value.trim();
    const prompt = field('newPrompt').value.trim();
    const name = field('newName').value.trim();
    const mode = field('newMode').value;
    const model = field('newModel').value.trim();
    const tries = Number(field('newTries').value) || 1;
    if (tries > 1 && !prompt) return error('Parallel tries need a first prompt - it is what every try is given.');
    const worktree = field('newWorktree').checked || tries > 1;
    const refused = checkStartValues({ name, model, mode });
    if (refused) return error(refused);
    field('newGo').disabled = true;
    const problem = await ctx.starter.checkFolder(folder, worktree);
    field('newGo').disabled = false;
    if (problem) return error(problem);
    ctx.starter.adoptFolder(folder);
    if (field('newRemember').checked) {
      const settings = ctx.settings();
      const defaults = {};
      if (mode) defaults.mode = mode;
      if (model) defaults.model = model;
      settings.rootDefaults = { ...(settings.rootDefaults ?? {}), [rootDefaultsKey(ctx.rootOf(folder))]: defaults };
      ctx.saveSoon();
    }
    node.close('ok');
    await ctx.starter.startNewSessions({ folder, name, worktree, prompt, tries, extra: modeModelArgs(mode, model) });
  }

  return { open };
}
