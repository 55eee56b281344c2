// The release notes shipped with the window, newest first, and which of them to show. DOM-free.

const NOTES = [
  ['0.15.1', '2026-10-26', [
    ['Give the size back, from the phone', 'A console the phone had sized returns to the size of this window when the phone lets go.'],
    ['The phone shows what Mode did', 'Switching the permission mode from the phone now says which mode the session is in.'],
    ['No notifications while the phone is off Tailscale', 'A phone that cannot reach this computer is not sent notifications it cannot act on.'],
  ]],
  ['0.15.0', '2026-10-24', [
    ['The code of a repository, inside Tallowbrook', 'Every file of a repository as a tree, read in an editor with colours and git marks.'],
    ['Find a file, find a word', 'Go to a file by its name, or find a word in all files of the repository.'],
    ['Git beside the code', 'Changed lines are marked, and a file opens in the git log or the commit view.'],
    ['The code follows Claude', 'Files a session edits are marked in the tree and refresh as they change.'],
    ['Background shells, and their output', 'Shells Claude left running are listed in the drawer, with their output and a stop button.'],
    ['A tidier Roadmaps panel', 'Roadmap cards fold, and their details open only when you want them.'],
  ]],
  ['0.14.4', '2026-10-10', [
    ['Phone access is safer', 'The phone gateway checks where every request comes from before it answers.'],
    ['Notifications on the phone that arrive', 'Push notifications reach the phone even when its browser is closed.'],
    ['The answer card shows all of it', 'A long question or command on the phone is shown in full before you answer.'],
    ['A photo into a message', 'A photo taken on the phone goes into the message to Claude.'],
    ['The computer stays awake for your phone', 'While a phone is connected this computer does not go to sleep, if you like.'],
    ["Costs count a session's agents", "The cost of a session includes what its agents used."],
    ['Ready, with something still running', 'A session that finished its turn but left a shell running says so.'],
    ['Smaller things on the phone', 'Many small fixes to the phone app.'],
  ]],
  ['0.14.3', '2026-10-10', [
    ['Set up the phone in four steps', 'The Phone panel leads through Tailscale, the switch and pairing.'],
    ['Answer Claude from the phone', 'Allow or refuse what Claude asks, from the phone.'],
    ['Notifications on the phone', 'The phone is told when a session needs you.'],
    ['Start, steer and ship from the phone', 'Start sessions, send prompts, commit and run jobs from the phone.'],
    ['Docs and Activity on the phone', 'Read Markdown files and the timeline on the phone.'],
    ['You see what a phone did', 'Actions taken from a phone show in the window.'],
  ]],
  ['0.14.2', '2026-10-09', [
    ['Phone has its own panel', 'Phone access moved into a panel of its own on the rail.'],
    ['The phone app, as designed', 'The phone app got its final look.'],
  ]],
  ['0.14.1', '2026-10-09', [['Your phone, with one switch', 'Phone access is switched on and off in one place.']]],
  ['0.14.0', '2026-10-09', [
    ['Your sessions on your phone', 'Follow your sessions from your phone over your own Tailscale network.'],
    ['Needs you, the moment Claude asks', 'The phone shows a question as soon as Claude asks it.'],
    ['macOS and Linux, from source', 'Tallowbrook builds and runs on macOS and Linux.'],
  ]],
  ['0.13.0', '2026-10-08', [
    ['See and commit your changes in the Git panel', 'A repository unfolds to its changed files, ready to commit.'],
    ['Git actions inside the Git view', 'Fetch, pull, push and branch from the log.'],
    ['Add any folder or file to the Docs panel', 'Markdown files outside your repositories can be listed too.'],
    ['Search inside Markdown files', 'The Docs panel finds words in the text of its files.'],
    ['Arrange the panels your way', 'Drag the rail icons into the order you like.'],
    ['A session you start in All Sessions shows up in Active', 'Starting a session from All Sessions moves you to the Active panel.'],
  ]],
  ['0.12.0', '2026-10-07', [
    ['Docs panel', "The Markdown files of your repositories in a panel of their own."],
    ['Markdown read like on GitHub', 'Documents are drawn as GitHub draws them.'],
    ['It follows Claude', 'A document Claude changes is shown again as it is now.'],
    ['Nothing is fetched behind your back', 'Pictures from the web load only when you allow it.'],
    ['From All Sessions straight to Active', 'Opening a session from All Sessions shows it in Active.'],
  ]],
  ['0.11.2', '2026-10-06', [['Changes are matched to a folder under either of its Windows names', 'A folder reached under two names gets its changes either way.']]],
  ['0.11.1', '2026-10-06', [
    ['F2 in the Git view works wherever you last clicked', 'Editing a commit message with F2 no longer needs the log to have the focus.'],
    ['Saving a commit message shows that it is working', 'The dialog says so while git rewrites the commit.'],
  ]],
  ['0.11.0', '2026-10-06', [
    ['Updates from inside the app', 'A new version shows an Update button and installs with one click.'],
    ['Feature guide', 'What each panel can do, searchable, under Settings.'],
    ['Edit a commit message from the Git view', 'Reword a commit that was not pushed yet.'],
  ]],
  ['0.10.0', '2026-10-06', [
    ['Remote Control indicator', 'The header shows when Remote Control is on and turns it off.'],
    ['Delete a session', 'A conversation can be removed from this computer.'],
    ['Resizable Git panes', 'Drag the lines between the panes of the Git view.'],
    ['Unpushed commits stand out', 'Commits not on the remote yet are marked in the log.'],
    ['Running jobs say so', 'A job that runs shows a clock in its row.'],
  ]],
  ['0.9.0', '2026-10-03', [
    ['Commit window', 'Stage files or single hunks and commit them, grouped by session.'],
    ['Which session wrote this', 'A commit names the session whose prompt made it.'],
    ['Search Everywhere and Find Action', 'One box for sessions, actions, repositories and conversations.'],
    ['Session templates', 'Start a prepared session in one click.'],
    ['Local history', "Snapshots of a folder's files before every prompt."],
    ['Shortcuts you can change', 'Give any command the keys you like.'],
    ['Quote in reply', "Quote Claude's words in your next message."],
  ]],
  ['0.8.0', '2026-10-03', [
    ['Mission control', 'Every Claude console in one window, with their states at a glance.'],
    ['Compose and dictate', 'Write longer prompts in a box of their own.'],
  ]],
];

export const RELEASE_NOTES = Object.freeze(
  NOTES.map(([version, date, items]) => Object.freeze({ version, date, items: items.map(([title, text]) => ({ title, text })) })),
);

export const NOTES_SHOWN = 3;

export function isVersion(text) {
  return typeof text === 'string' && /^\d+(\.\d+)*$/.test(text);
}

// Part by part as numbers, missing parts 0.
export function compareVersions(a, b) {
  const left = a.split('.').map(Number);
  const right = b.split('.').map(Number);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff) return Math.sign(diff);
  }
  return 0;
}

// The notes for the running version since the last one seen: not newer than the running version
// and newer than the seen one (without a valid seen one: the running version's own), at most 3.
export function notesToShow(running, seen, notes = RELEASE_NOTES) {
  if (!isVersion(running)) return [];
  return notes
    .filter((entry) => compareVersions(entry.version, running) <= 0)
    .filter((entry) => (isVersion(seen) ? compareVersions(entry.version, seen) > 0 : compareVersions(entry.version, running) === 0))
    .slice(0, NOTES_SHOWN);
}

// "What's new": the running version's notes, else the newest ones.
export function notesOnDemand(running, notes = RELEASE_NOTES) {
  const own = notesToShow(running, null, notes);
  return own.length ? own : notes.slice(0, 1);
}

export function whatsNewTitle(entries) {
  return entries.length === 1 ? `What's new in Tallowbrook ${entries[0].version}` : "What's new in Tallowbrook";
}
