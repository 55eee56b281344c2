import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkOutcome, firstCheckDelay, progressStep, restartWarning } from '../../../web/desktop/updates/update_texts.js';

test('the restart warning counts running and working sessions in the singular and the plural', () => {
  const cases = [
    [0, 0, 'Tallowbrook restarts to finish. No session is running.', false],
    [1, 0, 'Tallowbrook restarts to finish. 1 running session is ended and can be resumed afterwards.', false],
    [1, 1, 'Tallowbrook restarts to finish. 1 running session is ended and can be resumed afterwards - 1 of them is working right now, so you may want to wait.', true],
    [3, 2, 'Tallowbrook restarts to finish. 3 running sessions are ended and can be resumed afterwards - 2 of them are working right now, so you may want to wait.', true],
  ];
  for (const [running, working, text, error] of cases) {
    assert.deepEqual(restartWarning(running, working), { text, error }, `${running} running, ${working} working`);
  }
});

const run = (events) => {
  let state = { total: 0, received: 0, fill: 0, status: 'Downloading...' };
  return events.map((event) => {
    state = progressStep(state, event);
    return [state.fill, state.status];
  });
};

test('the download shows its percentage, rounded and at most 100', () => {
  assert.deepEqual(
    run([
      { event: 'Started', contentLength: 1000 },
      { event: 'Progress', chunkLength: 334 },
      { event: 'Progress', chunkLength: 500 },
      { event: 'Progress', chunkLength: 400 },
      { event: 'Finished' },
    ]),
    [
      [0, 'Downloading...'],
      [33, 'Downloading... 33%'],
      [83, 'Downloading... 83%'],
      [100, 'Downloading... 100%'],
      [100, 'Installing - Tallowbrook will restart...'],
    ],
  );
});

test('without a size the status has no percentage and the bar stays empty until Finished', () => {
  assert.deepEqual(
    run([{ event: 'Started', contentLength: null }, { event: 'Progress', chunkLength: 4096 }, { event: 'Finished' }]),
    [
      [0, 'Downloading...'],
      [0, 'Downloading...'],
      [100, 'Installing - Tallowbrook will restart...'],
    ],
  );
});

test('a check answers its sentence, keeps what it found and keeps the button after a failure', () => {
  const update = { version: '0.15.3', currentVersion: '0.15.2', date: '2026-11-02T09:00:00Z', body: '' };
  const cases = [
    [{ update }, { keep: true, found: update, sentence: 'Version 0.15.3 is available.', log: 'update available: 0.15.3' }],
    [{ update: null }, { keep: true, found: null, sentence: 'You have the latest version (0.15.2).', log: null }],
    [
      { error: 'x'.repeat(200) },
      { keep: false, found: null, sentence: `Could not check for updates (${'x'.repeat(160)}).`, log: `update check failed: ${'x'.repeat(200)}` },
    ],
  ];
  for (const [answer, outcome] of cases) assert.deepEqual(checkOutcome(answer, '0.15.2'), outcome);
});

test('the first check waits 20 s unless the application gives its own delay', () => {
  const cases = [
    [{ update_first_check_ms: null }, 20000],
    [{}, 20000],
    [null, 20000],
    [{ update_first_check_ms: 3000 }, 3000],
    [{ update_first_check_ms: 0 }, 0],
    [{ update_first_check_ms: -5 }, 20000],
    [{ update_first_check_ms: '3000' }, 20000],
  ];
  for (const [app, delay] of cases) assert.equal(firstCheckDelay(app), delay, JSON.stringify(app));
});
