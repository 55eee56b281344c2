// A burst of finished turns in the real window: ten sessions' Stop events posted side by side to the
// real hook server, as their hook clients would, while the Activity panel is open. The page answers
// throughout, and the burst leaves one entry per session in the timeline, with the reply its
// transcript ends on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, tempHome, waitFor, startWindow } from './support.mjs';

const SESSIONS = 10;
const STOPS_EACH = 2000;
// Generous: the page answers within a second or so even on a loaded machine; one stuck behind the
// burst did not answer for more than a minute.
const ANSWER_LIMIT_MS = 10000;

const sessionId = (n) => `5e55${String(n).padStart(4, '0')}-0000-4000-8000-000000000000`;

function stormHome() {
  const home = tempHome();
  const folder = join(home.root, 'work', 'app');
  mkdirSync(folder, { recursive: true });
  const projects = join(home.root, '.claude', 'projects', folder.replace(/[^A-Za-z0-9]/g, '-'));
  mkdirSync(projects, { recursive: true });
  const sessions = [];
  for (let n = 0; n < SESSIONS; n++) {
    const id = sessionId(n);
    const transcript = join(projects, `${id}.jsonl`);
    const line = {
      type: 'assistant',
      timestamp: new Date().toISOString(),
      cwd: folder,
      sessionId: id,
      message: { id: `msg_${n}`, role: 'assistant', model: 'claude-opus-4-7', content: [{ type: 'text', text: `reply ${n}` }] },
    };
    writeFileSync(transcript, JSON.stringify(line) + '\n');
    sessions.push({ id, name: `Worker ${n}`, transcript });
  }
  const record = ({ id, name }) => ({ id, cwd: folder, name, status: 'idle', external: true, hasTranscript: true, lastEvent: Date.now(), createdAt: Date.now(), unread: 0 });
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({
      version: 1, roots: [join(home.root, 'work')], sessions: sessions.map(record), activeId: null,
      settings: { notifyNeeds: false, notifyDone: false }, ui: { panel: 'activity' },
    }),
  );
  return { ...home, folder, sessions };
}

describe('a burst of finished turns', { timeout: 220000 }, () => {
  const home = stormHome();
  let driver;
  const page = (body, args) => driver.run(body, args);

  before(async () => {
    driver = await startWindow(home);
    await page(`const wait = () => (document.getElementById('activityList')?.offsetParent ? done(true) : setTimeout(wait, 20)); wait();`);
    await page(`window.__stops = 0;
      window.addEventListener('tb-host-event', (e) => { if (e.detail?.event === 'hook-event') window.__stops++; });
      done(true);`);
  });
  after(() => driver?.stop());

  test('the page answers during and after the burst, which leaves one entry per session', async (t) => {
    const endpoint = JSON.parse(readFileSync(join(home.data, 'endpoint.json'), 'utf8'));
    const post = (session) =>
      fetch(`http://127.0.0.1:${endpoint.port}/hook`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-tallowbrook-token': endpoint.token },
        body: JSON.stringify({ hook_event_name: 'Stop', session_id: session.id, cwd: home.folder, transcript_path: session.transcript, stop_hook_active: false }),
      });
    // One look at a time while the burst lasts: a trivial script the page must run. The longest
    // wait counts the look under way.
    let bursting = true;
    let longest = 0;
    let lookSince = null;
    let looks = 0;
    const probe = (async () => {
      while (bursting) {
        lookSince = Date.now();
        await page(`done(true)`).catch(() => {});
        longest = Math.max(longest, Date.now() - lookSince);
        lookSince = null;
        looks++;
        await sleep(200);
      }
    })();
    const answerWait = () => Math.max(longest, lookSince === null ? 0 : Date.now() - lookSince);
    await Promise.all(
      home.sessions.map(async (session) => {
        for (let i = 0; i < STOPS_EACH; i++) await post(session);
      }),
    );
    assert.ok(answerWait() < ANSWER_LIMIT_MS, `during the burst the page kept a look waiting ${answerWait()} ms`);
    await waitFor('the page to handle the burst', () => page(`done(window.__stops)`).then((count) => count >= SESSIONS * STOPS_EACH), 60000, 200);
    // The newest Stop of each session reports once its reply is read.
    const finished = () => page(`done([...document.querySelectorAll('#activityList .act-text')].map((entry) => entry.textContent).filter((text) => text.includes(' finished')))`);
    const expected = home.sessions.map((session, n) => `${session.name} finished: reply ${n}`).sort();
    await waitFor('an entry for every session', async () => (await finished()).length >= SESSIONS, 20000, 200);
    await sleep(1500);
    bursting = false;
    await probe;
    assert.ok(answerWait() < ANSWER_LIMIT_MS, `after the burst the page kept a look waiting ${answerWait()} ms`);
    t.diagnostic(`the longest look waited ${longest} ms of ${looks}`);
    assert.ok(looks > 5, `${looks} looks`);
    assert.deepEqual((await finished()).sort(), expected);
  });
});
