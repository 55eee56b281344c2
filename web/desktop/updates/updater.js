// The update button and dialog: background checks, the release notes, download, install and restart.
import { render } from '../../shared/html.js';
import { miniMarkdown } from '../../shared/model.js';
import { el, dialog } from '../core/dom.js';
import { errorText } from '../core/errors.js';
import {
  BUSY_TEXT,
  CHECK_EVERY_MS,
  NO_NOTES_TEXT,
  buttonText,
  checkOutcome,
  firstCheckDelay,
  installFailedText,
  progressStep,
  restartWarning,
} from './update_texts.js';

function buildDialog() {
  return dialog('dlgUpdate', () => [
    el('h3', { id: 'updTitle' }),
    el('p', { id: 'updInfo', class: 'muted' }),
    el('div', { id: 'updNotes', class: 'upd-notes' }),
    el('p', { id: 'updWarn', class: 'upd-warn' }),
    el('div', { id: 'updProgress', class: 'upd-progress', hidden: true },
      el('div', { class: 'upd-bar' }, el('div', { id: 'updFill', class: 'upd-fill' })),
      el('span', { id: 'updStatus' }),
    ),
    el('p', { id: 'updErr', class: 'upd-err' }),
    el('div', { class: 'tb-buttons' },
      el('button', { type: 'button', 'data-close': true, text: 'Later' }),
      el('button', { type: 'button', id: 'updGo', class: 'primary', text: 'Update and restart' }),
    ),
  ]);
}

// ctx: doc, timers, app() (the application's facts), version(), managed(), counts() -> {running, working}, saveNow(), log(level, msg),
// updater {check, downloadAndInstall(onEvent)}, relaunch(), openUrl(url)
export function createUpdater(ctx) {
  const { doc, timers } = ctx;
  const node = buildDialog();
  const part = (id) => doc.getElementById(id);
  const button = part('btnUpdate');
  let found = null;
  let busy = false;

  function showProgress(step) {
    part('updFill').style.width = `${step.fill}%`;
    part('updStatus').textContent = step.status;
  }

  async function check(interactive = false) {
    if (busy) return BUSY_TEXT;
    let answer;
    try {
      answer = { update: await ctx.updater.check() };
    } catch (error) {
      answer = { error: errorText(error) };
    }
    const outcome = checkOutcome(answer, ctx.version());
    if (outcome.log) ctx.log('info', outcome.log);
    if (!outcome.keep) return outcome.sentence;
    found = outcome.found;
    button.hidden = !found;
    if (found) button.textContent = buttonText(found.version);
    if (found && interactive) open();
    return outcome.sentence;
  }

  function open() {
    if (!found) return;
    part('updTitle').textContent = `Tallowbrook ${found.version} is available`;
    part('updInfo').textContent = `You have ${found.currentVersion ?? ctx.version()}.`;
    const notes = part('updNotes');
    if (typeof found.body === 'string' && found.body.trim()) render(notes, miniMarkdown(found.body));
    else notes.replaceChildren(el('span', { class: 'muted', text: NO_NOTES_TEXT }));
    const { running, working } = ctx.counts();
    const warning = restartWarning(running, working);
    part('updWarn').textContent = warning.text;
    part('updWarn').classList.toggle('err', warning.error);
    part('updProgress').hidden = true;
    part('updErr').textContent = '';
    part('updGo').disabled = false;
    if (!node.open) node.showModal();
  }

  async function install() {
    if (!found || busy) return;
    const update = found;
    busy = true;
    part('updGo').disabled = true;
    part('updProgress').hidden = false;
    part('updErr').textContent = '';
    let step = { total: 0, received: 0, fill: 0, status: 'Downloading...' };
    showProgress(step);
    try {
      await ctx.saveNow();
      await ctx.updater.downloadAndInstall((event) => {
        step = progressStep(step, event);
        showProgress(step);
      });
      ctx.log('info', `update to ${update.version} installed, restarting`);
      await ctx.relaunch();
    } catch (error) {
      busy = false;
      part('updGo').disabled = false;
      part('updProgress').hidden = true;
      part('updErr').textContent = installFailedText(errorText(error));
      ctx.log('warn', `update failed: ${errorText(error)}`);
    }
  }

  function start() {
    if (!ctx.managed()) return;
    timers.setTimeout(() => {
      check(false);
      timers.setInterval(() => check(false), CHECK_EVERY_MS);
    }, firstCheckDelay(ctx.app()));
  }

  button.addEventListener('click', () => open());
  part('updGo').addEventListener('click', () => install());
  // Links in the notes open in the browser, never in the window.
  part('updNotes').addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[data-ext]') : null;
    if (!link) return;
    event.preventDefault();
    ctx.openUrl(link.getAttribute('href')).catch((error) => ctx.log('warn', `update notes link: ${errorText(error)}`));
  });

  return { start, check, available: () => found?.version ?? null, open, install };
}
