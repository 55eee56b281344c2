// The command line a console's claude program gets, and the records a group of tries is made of.
// Pure: the caller makes ids and records, starts the consoles and shows the errors.

// A value that begins with "-" would be read by claude as another option.
function refuseOption(value, what) {
  if (String(value).startsWith('-')) throw new Error(`${what} cannot begin with "-".`);
}

export function checkStartValues({ name = '', model = '', mode = '' } = {}) {
  try {
    refuseOption(String(name).trim(), 'A session name');
    refuseOption(String(model).trim(), 'A model name');
    refuseOption(String(mode).trim(), 'A permission mode');
    return null;
  } catch (error) {
    return error.message;
  }
}

// --permission-mode and --model as the dialog or a template chose them. Claude Code 2.1.3xx has
// no mode "default": its own default is simply no --permission-mode.
export function modeModelArgs(mode, model) {
  const args = [];
  const chosenMode = String(mode ?? '').trim();
  const chosenModel = String(model ?? '').trim();
  if (chosenMode && chosenMode !== 'default') {
    refuseOption(chosenMode, 'A permission mode');
    args.push('--permission-mode', chosenMode);
  }
  if (chosenModel) {
    refuseOption(chosenModel, 'A model name');
    args.push('--model', chosenModel);
  }
  return args;
}

export function spawnArgs(record, extra = [], prompt = '') {
  const args = ['--session-id', record.id];
  if (record.name) {
    refuseOption(record.name, 'A session name');
    args.push('--name', record.name);
  }
  args.push(...(extra ?? []));
  const text = String(prompt ?? '').trim();
  if (text) args.push('--', text);
  return args;
}

export function resumeArgs(id) {
  return ['--resume', id];
}

// The value after `option` in an argument list, or "".
export function argValue(args, option) {
  const list = Array.isArray(args) ? args : [];
  const at = list.indexOf(option);
  return at >= 0 && at + 1 < list.length ? String(list[at + 1]) : '';
}

export function singleWorktreeArgs(id, prompt, wanted) {
  if (!wanted) return [];
  return String(prompt ?? '').trim() ? ['--worktree', `tb-${String(id).slice(0, 8)}`] : ['--worktree'];
}

export function tryWorktreeName(groupId, tryNo) {
  return `try-${String(groupId).replace(/[^A-Za-z0-9]/g, '').slice(0, 6)}-${tryNo}`;
}

// Cut to `max` characters, the last one an ellipsis.
export function cutTo(text, max) {
  const chars = [...String(text ?? '')];
  return chars.length <= max ? chars.join('') : chars.slice(0, max - 1).join('') + '…';
}

export function firstLineOf(text) {
  return String(text ?? '').trim().split(/\r?\n|\r/)[0].trim();
}

// A name made from a prompt drops leading dashes, so that a prompt such as "- fix it" still starts.
export function triesBaseName(name, prompt) {
  const given = String(name ?? '').trim();
  if (given) return given;
  return cutTo(firstLineOf(prompt).replace(/^[-\s]+/, ''), 40);
}

// The fields of the records of one group of tries, k = 1..tries, and the worktree each runs in.
export function planTries({ groupId, name, prompt, tries }) {
  const base = triesBaseName(name, prompt);
  const task = String(prompt ?? '').trim();
  const plans = [];
  for (let k = 1; k <= tries; k++) {
    plans.push({
      fields: { name: `${base} (try ${k})`, group: groupId, tryNo: k, tries, groupTask: task },
      worktree: ['--worktree', tryWorktreeName(groupId, k)],
    });
  }
  return plans;
}

// The name a template proposes for a session's setup: a try's number is dropped.
export function withoutTryNumber(name) {
  return String(name ?? '').replace(/ \(try \d+\)$/, '');
}
