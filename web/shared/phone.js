// Texts about phones: access levels, what a phone did, the Phone panel's
// set-up steps, and the phone's own display preferences.

export const LEVEL_TEXTS = Object.freeze({
  view: 'See everything, change nothing',
  reply: 'Also answer, approve and stop',
  full: 'Also start sessions, type into consoles, commit and push',
});

export const PHONE_FONT_SIZES = Object.freeze([
  Object.freeze({ size: 11, name: 'Small' }),
  Object.freeze({ size: 13, name: 'Medium' }),
  Object.freeze({ size: 15, name: 'Large' }),
  Object.freeze({ size: 17, name: 'Larger' }),
]);

const DEFAULT_FONT = 13;
const DEFAULT_PORT = 8790;
const TAILSCALE_DOWNLOAD_URL = 'https://tailscale.com/download';
const TAILSCALE_ADMIN_URL = 'https://login.tailscale.com';

export function phonePrefs(stored) {
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { theme: 'system', font: DEFAULT_FONT };
  const theme = stored.theme === 'dark' || stored.theme === 'light' ? stored.theme : 'system';
  const font = PHONE_FONT_SIZES.some(({ size }) => size === stored.font) ? stored.font : DEFAULT_FONT;
  return { theme, font };
}

function answerVerb(how) {
  if (how === 'deny') return 'Refused';
  if (how === 'pick') return 'Answered';
  return 'Allowed';
}

const GIT_ACTIONS = ['fetch', 'pull', 'push'];

function didSentence(phone, what, detail, jobName) {
  switch (what) {
    case 'message': return { text: `Message sent from ${phone}`, withSession: true };
    case 'answer': return { text: `${answerVerb(detail.how)} from ${phone}`, withSession: true };
    case 'commit': return { text: `Commit made from ${phone}${detail.push === true ? ', and pushed' : ''}` };
    case 'git':
      return GIT_ACTIONS.includes(detail.action) ? { text: `git ${detail.action} run from ${phone}` } : null;
    case 'revert': return { text: `A prompt's changes taken back from ${phone}`, withSession: true };
    case 'restore': return { text: `Files put back to before a prompt, from ${phone}`, withSession: true };
    case 'run_job': return { text: `Job started from ${phone}${jobName ? `: ${jobName}` : ''}` };
    case 'start': return { text: `Started from ${phone}`, withSession: true };
    case 'resume': return { text: `Resumed from ${phone}`, withSession: true };
    case 'rename': return { text: `Renamed from ${phone}`, withSession: true };
    case 'end': return { text: `Session ended from ${phone}`, withSession: true };
    default: return null;
  }
}

// The Activity line for an action a phone took; empty when nothing is recorded.
export function phoneDidText(phone, what, detail, sessionName, jobName) {
  const sentence = didSentence(phone, what, detail ?? {}, jobName);
  if (!sentence) return '';
  return sentence.withSession && sessionName ? `${sentence.text}: ${sessionName}` : sentence.text;
}

export function alsoOpenText(names) {
  const distinct = [...new Set(names)].sort((a, b) => a.localeCompare(b));
  if (distinct.length === 0) return '';
  if (distinct.length <= 2) return `also open on ${distinct.join(' and ')}`;
  return `also open on ${distinct.length} phones`;
}

export function withPhotoLines(text, photos = []) {
  const trimmed = String(text ?? '').trim();
  if (photos.length === 0) return trimmed;
  const numbered = photos.length > 1;
  const lines = photos.map(
    (path, i) => `[Photo${numbered ? ` ${i + 1}` : ''} from my phone, on this computer at: ${path}]`,
  );
  return trimmed ? `${trimmed}\n\n${lines.join('\n')}` : lines.join('\n');
}

// The trouble card when Tailscale is ready but does not hand the address to us.
function troubleCard(link, port) {
  if (link.serve === 'other') {
    return {
      title: "Tailscale already uses this computer's address for something else",
      text: `It is handed to ${link.other || 'another program'}. Tallowbrook did not change that. Take it away in Tailscale, or enter another address under Advanced.`,
    };
  }
  if (link.problem === 'https') {
    return {
      title: 'One switch in your Tailscale account',
      text: 'Your Tailscale network has not switched on HTTPS addresses yet. It is done once per account.',
      button: 'Switch it on',
      link: link.url || `${TAILSCALE_ADMIN_URL}/admin/dns`,
    };
  }
  if (link.problem === 'rights') {
    return {
      title: 'Tailscale did not let Tallowbrook set this up',
      text: 'Run this once in a terminal, then check again.',
      command: 'sudo tailscale set --operator=$USER',
    };
  }
  return {
    title: 'Tailscale did not take the setup',
    text: 'Check again. If it stays, run this in a terminal to see what Tailscale says.',
    command: `tailscale serve --bg ${port}`,
  };
}

function step(state, text, extra = {}) {
  return { state, text, check: false, ...extra };
}

const NOT_NEEDED = 'Not needed: you entered the phone\'s address yourself (under Advanced).';

function tailscaleStep(manual, link) {
  if (manual) return step('done', NOT_NEEDED);
  if (!link) return step('now', 'Looking for Tailscale on this computer.');
  if (link.state === 'missing') {
    return step(
      'now',
      'Tailscale is a private network between your own devices. It is how the phone reaches this computer, with nothing open to the internet. Install it here, and install the Tailscale app on the phone.',
      { button: 'Get Tailscale', link: TAILSCALE_DOWNLOAD_URL, check: true },
    );
  }
  return step('done', 'Installed on this computer. On the phone, install the Tailscale app from its app store.');
}

function signInStep(facts, link, address) {
  if (facts.manual) return step('done', NOT_NEEDED);
  if (!facts.installed) return step('todo', 'One Tailscale account for the computer and the phone.');
  if (facts.connected) {
    const shown = String(address ?? '').replace(/^https?:\/\//, '');
    return step(
      'done',
      `Signed in on this computer: ${shown}. Sign in to the phone's Tailscale app with the same account, and switch it on.`,
    );
  }
  const text =
    link.state === 'signin'
      ? "Tailscale is not signed in on this computer. Sign in here, and sign in to the phone's Tailscale app with the same account."
      : "Tailscale is installed but not connected. Open Tailscale on this computer, sign in and connect. Sign in to the phone's Tailscale app with the same account.";
  return step('now', text, { ...(link.url ? { button: 'Sign in', link: link.url } : {}), check: true });
}

function accessStep(facts, running, card) {
  if (card) {
    const { title, text, ...actions } = card;
    return step('now', `${title}. ${text}`, { ...actions, check: true });
  }
  if (facts.on) return step('done', 'On. Tallowbrook answers the phones you pair, over your own Tailscale network only.');
  // It points at the step that is open: installing Tailscale comes before signing in.
  if (running && !facts.connected) return step('todo', `On, and waiting for Tailscale (step ${facts.installed ? 2 : 1}).`);
  if (running) return step('now', 'Setting it up.');
  return step(
    facts.connected ? 'now' : 'todo',
    'Off: nothing listens. Switch it on and Tallowbrook sets up the rest by itself.',
  );
}

function pairingStep(on, phones) {
  let state = 'now';
  let text = 'With Tailscale switched on in the phone, point its camera at the code. The phone connects by itself.';
  if (phones > 0) {
    state = 'done';
    const paired = phones === 1 ? '1 phone is paired.' : `${phones} phones are paired.`;
    text = `${paired} For another one, show a code and scan it.`;
  }
  return step(on ? state : 'todo', text);
}

export function phoneSetupSteps(link, phone = {}) {
  const running = Boolean(phone.running);
  const port = phone.port ?? DEFAULT_PORT;
  const manual = Boolean(phone.manual && phone.address);
  const ready = link?.state === 'ready';
  const installed = manual || Boolean(link && link.state !== 'missing');
  const connected = manual || ready;
  const trouble = running && !manual && ready && link.serve !== 'ours' && (link.serve === 'other' || Boolean(link.problem));
  const on = running && connected && !trouble && (manual || link?.serve === 'ours');
  const facts = { manual, installed, connected, on };
  const address = link?.address || phone.address;
  return [
    tailscaleStep(manual, link),
    signInStep(facts, link, address),
    accessStep(facts, running, trouble ? troubleCard(link, port) : null),
    pairingStep(on, phone.phones ?? 0),
  ];
}
