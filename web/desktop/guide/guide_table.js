// The feature guide: what each part of the window can do and how to get at it, by area.
// Placeholders: {keys:<action>}, {alt:<pane>}, {trash}, {files}, {clipboard} (see model.js).

const AREAS = [
  [
    'Starting and switching sessions',
    [
      ['New session', 'Starts Claude in a console of its own, in a folder you pick, with an optional name and first prompt.', 'Press {keys:new} or the New session button under the panels.'],
      ['Put the panels in your own order', 'The rail icons can stand in any order; Alt with a number follows that order.', 'Drag an icon up or down, or right-click it for Move up, Move down and the usual order.'],
      ['Start in plan mode, or with a chosen model', 'A session can start in plan mode, accepting edits or in auto mode, and with a model of your choice.', 'Pick the mode and model in the New session dialog; tick the box to keep them for that workspace.'],
      ['Isolate a session in a git worktree', 'The session works in a worktree of its own, so its edits stay apart from your checkout.', 'Tick "Run in its own git worktree" in the New session dialog.'],
      ['Parallel tries', 'Several sessions get the same first prompt, each in its own worktree, so you can compare what they make.', 'Choose a number of tries in the New session dialog; compare them with "Compare tries".'],
      ['Session templates', 'A saved folder, mode, model and first prompt that starts a session in one click.', 'Press {keys:templates} or the arrow beside New session; save one with "Save as template".'],
      ['History - resume a past session', 'Every conversation Claude kept on this computer, by workspace, ready to continue.', 'Press {keys:history} or the clock button at the top of the side panel.'],
      ['Switch between sessions', 'Moves between the sessions of the Active panel without the mouse.', 'Ctrl+1 to Ctrl+9 open the Nth session; Ctrl+Tab and Ctrl+Shift+Tab go to the next and previous one.'],
      ['Jump to the session that needs you', 'Goes to the session that waits for an answer, else the newest one with unread events.', 'Press {keys:next}.'],
    ],
  ],
  [
    'Active panel ({alt:active})',
    [
      ['Needs-you queue', 'Sessions that wait for you stand first, under their own heading.', 'Open the Active panel; a red badge on its icon counts them.'],
      ['Status by shape and colour', 'Each row shows whether Claude is working, needs you, is done or has ended.', 'Look at the dot before the name; the summary at the top counts each state.'],
      ['Unread filter', 'Shows only the sessions that need you or have something new.', 'Press Unread in the panel title, or run "Show only sessions that need you or are unread".'],
      ['Task progress and context gauge', "A row shows how far Claude's task list is and how full its context window is.", 'Look at the right of the row; hover the gauge for the token counts.'],
      ['Tags on a row', 'Small tags say a session runs in a terminal, in a worktree or with Remote Control on.', 'Hover a tag for what it means.'],
      ['Same-file warning and runaway guard', 'A row warns when two sessions edit one file, or when one turn uses many tools or costs a lot.', 'Set the limits under Settings, Notifications.'],
    ],
  ],
  [
    'All Sessions panel ({alt:all})',
    [
      ['Every session by workspace and folder', 'Running and earlier sessions, grouped under your workspaces and their folders.', 'Open the All Sessions panel; click a group to fold it.'],
      ['Filter sessions', 'Narrows the list to sessions whose name or folder holds a word.', 'Type in the filter box at the top of the panel.'],
      ['New session here', 'Starts a session in the folder of a group.', 'Press the ＋ beside a group heading.'],
      ['Delete a session', 'Removes a conversation from this computer; its transcript goes to the {trash}.', 'Press the × on an earlier session, or run "Delete this session".'],
    ],
  ],
  [
    'Session header',
    [
      ['Plan to review', "Claude's plan or question, in full, with its choices.", 'Press the plan button in the header when it shows.'],
      ['Details drawer', "The session's tasks, agents, background shells and pictures beside the console.", 'Press {keys:details} or the details button in the header.'],
      ['Compose a message', 'A larger box to write a prompt in before it goes to Claude.', 'Press {keys:compose} or choose it in the More menu.'],
      ['Quote in reply', 'Puts text you selected in the console or the plan into the compose box as a quote.', 'Select text, then press "Quote in reply" beside it.'],
      ['Dictate', 'Speaking a prompt is not built into this version; use your desktop\'s own dictation in the compose box.', 'Open the compose box and start your dictation tool there.'],
      ['Remote Control indicator', "Shows when Claude's Remote Control is on, opens its link and turns it off.", 'Look for "Remote control on" in the header; "Turn off" types /remote-control for you.'],
      ['Mark unread, pin, rename', 'Keep a session in view for later, keep it at the top, or give it a name of your own.', 'Use the More menu in the header.'],
      ['Rules, skills and MCP', 'Which CLAUDE.md files, rules, skills, agents and MCP servers Claude loads for this folder.', 'Choose "Rules, skills and MCP" in the More menu.'],
      ['Close, remove, resume', 'Ends a running session, removes an ended one from the list, or starts it again with its conversation.', 'Use Close or Remove in the header; Resume shows when it is not running.'],
    ],
  ],
  [
    'Console',
    [
      ['The real Claude CLI', 'Each session is the claude program itself in a terminal, with all its commands and keys.', 'Type in the console as you would in a terminal.'],
      ['Copy and paste', 'Text moves between the console and other programs.', '{clipboard}'],
      ['Drop files', "Dropping files on the console types their paths into Claude's prompt.", 'Drag files from {files} onto the console.'],
      ['Open a file path in your editor', 'A path Claude prints opens in your editor at its line.', 'Ctrl+click the path; choose the editor under Settings, Editor.'],
    ],
  ],
  [
    'Changes and Local history',
    [
      ['What a prompt changed', 'Every prompt that changed files, with the files and their diffs.', 'Press the changes button in the header, or run "Show what the last prompt changed".'],
      ['Revert a file or a whole turn', "Puts files back as they were before one prompt, leaving later changes alone.", 'In the turn view, press Revert on a file or on the whole turn.'],
      ['Restore to before a prompt', 'Puts every file back as it was before a prompt, undoing that prompt and all later ones.', 'In the turn view, choose "Restore to before this prompt".'],
      ['Rewind in Claude', "Opens Claude's own /rewind, which also rewinds the conversation.", 'Run "Rewind in Claude" while the session waits for a prompt.'],
      ['Local history', "Snapshots of a folder's files taken before every prompt, uncommitted ones included.", 'Press {keys:localHistory}; save one by hand with "Save a snapshot now".'],
      ['How long snapshots are kept', 'Automatic snapshots go after a number of days; the ones you saved stay.', 'Set the days under Settings, General.'],
    ],
  ],
  [
    'Git panel ({alt:git})',
    [
      ['Repositories at a glance', 'Every repository in your workspaces with its branch, changes and how far it is ahead or behind.', 'Open the Git panel; click a repository to unfold it.'],
      ['See what is uncommitted', 'The changed files of a repository, and which session changed them.', 'Unfold a repository in the Git panel.'],
      ['Commit and push from the panel', 'Writes a commit of the changes and pushes it, without a terminal.', 'Press Commit on a repository, or {keys:commit}.'],
      ['Fetch, pull, push', "Brings the remote's changes in or sends yours out.", 'Use the buttons of an unfolded repository.'],
      ['Review with Claude', 'Starts a job in which Claude reviews what is new in the repository.', 'Press Review on a repository, or run "Review this repository with Claude".'],
      ['Edit a commit message', 'Rewords a commit that was not pushed yet.', 'Press the pencil on the last commit of a repository.'],
    ],
  ],
  [
    'Git view (Log)',
    [
      ['Branches, graph and filters', 'The log of a repository with its branches, filtered by text, path, author or age.', 'Press {keys:gitlog}.'],
      ['Commit details and diff', "A commit's message, files and side-by-side diff.", 'Click a commit in the log, then a file.'],
      ['Unpushed commits', 'Commits that are not on the remote yet stand out.', 'Look for the mark beside the commit.'],
      ['Which session made this commit', 'Names the session whose prompt wrote the commit, and opens it.', "Look at a commit's details."],
      ['Blame a line', 'Who changed each line of a file last, and in which commit.', "Open a file's blame from the commit details."],
      ['Resize the panes', 'The log, the details and the diff take the room you give them.', 'Drag the lines between the panes.'],
    ],
  ],
  [
    'Commit window',
    [
      ['Changelists per session', 'Changed files grouped by the session that changed them.', 'Open the commit view with {keys:commit}.'],
      ['Stage a file or a single hunk', 'Puts a whole file, or just one part of it, into the next commit.', 'Tick a file, or a hunk in its diff.'],
      ['Commit, and commit and push', 'Commits what is staged, and pushes it if you like.', 'Write the message and press Commit or Commit and push.'],
      ['Shelve and unshelve', 'Sets changes aside and brings them back later.', 'Use Shelve in the commit view; shelved changes are listed there.'],
      ['Resolve merge conflicts', 'Files in conflict are listed with both sides, to take one or edit them.', 'Open the commit view while a merge is under way.'],
    ],
  ],
  [
    'Roadmaps panel ({alt:roadmaps})',
    [
      ['Progress of every project', 'The roadmap files of your repositories as cards with their progress.', 'Open the Roadmaps panel.'],
      ['Open a project\'s watchtower', "Starts a repository's own dashboard and opens it in the browser.", 'Press the watchtower button on a card.'],
    ],
  ],
  [
    'Activity panel ({alt:activity})',
    [['Timeline of what happened', 'Finished turns, commits, job runs and errors, newest first, by day.', 'Open the Activity panel.']],
  ],
  [
    'Jobs panel ({alt:jobs})',
    [
      ['Scheduled agent jobs', 'Claude runs unattended on a schedule, in a folder, with a task you write.', 'Press ＋ New job in the Jobs panel, or run "New scheduled job".'],
      ['Run a job now, and see it running', 'Starts a job at once; its row shows a clock while it runs.', 'Press ▶ on a job.'],
      ['Job reports', 'What a run did and said, with its cost, and the conversation to continue.', 'Click a job to open its report.'],
      ['Permissions, secrets and budget of a job', 'What a job may do, the secrets it gets, and the cost and time it may use.', 'Set them in the job editor.'],
      ['Pause a job', 'A paused job keeps its settings and does not run on its schedule.', 'Untick Enabled in the job editor.'],
    ],
  ],
  [
    'Search panel ({alt:search}) and Search Everywhere',
    [
      ['Search every conversation', 'Finds words in every conversation Claude kept on this computer.', 'Press {keys:search} and type.'],
      ['Find sessions by file', 'Which sessions read or edited a file.', 'Switch the Search panel to "By file".'],
      ['Search Everywhere', 'One box for sessions, actions, repositories, jobs, Markdown files and conversations.', 'Press Shift twice, or {keys:palette}.'],
      ['Find Action', 'Runs any command of the window by its name.', 'Press {keys:actions}, or type > in Search Everywhere.'],
    ],
  ],
  [
    'Usage panel ({alt:usage})',
    [
      ['Cost and tokens', 'Tokens and cost per day and per session, at API prices.', 'Open the Usage panel.'],
      ['Daily budget alert', "One alert when a day's cost passes the amount you set.", 'Set it under Settings, Notifications, or in the Usage panel.'],
    ],
  ],
  [
    'Docs panel ({alt:docs})',
    [
      ['Markdown files by repository', 'Every Markdown file of the repositories your sessions work in.', 'Open the Docs panel.'],
      ['Read a Markdown file like on GitHub', 'Tables, task lists, alerts and code, drawn as GitHub draws them.', 'Click a file in the Docs panel.'],
      ['Follow links between documents', 'A link to another Markdown file opens it in the same view.', 'Click the link.'],
      ['Pictures from the web', 'Pictures from other sites are shown only when you allow it.', 'Press the button above the document to show them.'],
      ['Read the README of this repository', "Opens the README.md of the session's repository.", 'Run "Read this repository\'s README".'],
      ['Add a folder or a file that is not listed', 'Lists Markdown files of any folder, or single files.', 'Press ＋ Folder or ＋ File in the panel title.'],
      ['Search inside the Markdown files', 'Finds words in the text of the listed files.', 'Press "In text" and type.'],
    ],
  ],
  [
    'Phone panel',
    [
      ['See and answer your sessions from your phone', 'Your sessions on your phone: the conversation, what Claude asks, a box to reply.', 'Open the Phone panel and follow its steps.'],
      ['Answer Claude from the phone, and be told when it waits', "Allow or refuse what Claude asks, with a notification when it waits.", 'Allow notifications on the phone when it asks.'],
      ['Start, steer and ship from the phone', 'Start a session, send a prompt, commit and push, run a job.', 'Use the buttons of the phone app.'],
      ['Send a photo from the phone', 'A photo from the phone goes into a message to Claude.', 'Use the camera button in a chat on the phone.'],
      ['Test the connection, and keep the computer awake', 'Checks that the phone can reach this computer, and keeps it from sleeping while a phone is connected.', 'Use Test and Keep awake in the Phone panel.'],
      ['Decide what a phone may do, or disconnect it', 'Each phone may only read, answer, or act; a phone can be removed at any time.', 'Change the level of a phone in the Phone panel.'],
    ],
  ],
  [
    'Settings and updates',
    [
      ['Theme, row density and console font', 'Colours of the window and the console, one- or two-line rows, the console font and size.', 'Settings, Appearance, or run "Change the theme".'],
      ['Notifications', 'Desktop notifications when a session needs you or finishes unseen.', 'Settings, Notifications.'],
      ['Workspaces', 'The folders your sessions are grouped under.', 'Settings, Workspaces: add a folder or let Tallowbrook find them.'],
      ['Change a keyboard shortcut', 'Give any command the keys you like, or none.', 'Settings, Shortcuts: press Change, then the keys.'],
      ['Start when you sign in, and track terminal sessions', 'Tallowbrook starts in the tray when you log in, and can follow sessions started in plain terminals.', 'Settings, General.'],
      ['Update Tallowbrook', 'A new version shows an Update button; nothing is installed without your click.', 'Press Update, or "Check for updates" under Settings, General.'],
      ["What's new", 'The notes of this version.', 'Run "What\'s new in this version".'],
      ['Report a problem', 'Diagnostics with the version, paths and last log lines, without prompts or conversation text.', 'Settings, Troubleshooting: Copy diagnostics, then paste it where you report.'],
    ],
  ],
];

export const GUIDE_AREAS = Object.freeze(AREAS.map(([area]) => area));

export const GUIDE = Object.freeze(
  AREAS.flatMap(([area, entries]) => entries.map(([name, what, how]) => Object.freeze({ area, name, what, how }))),
);
