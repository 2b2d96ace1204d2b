// The Build screen in the real window with the fake builder: steps, the one bar
// that never goes back, the files compiling now and the log; a stopped build
// and a failed build as the player sees them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { fakeBuilder, INJECTED, makeFolders, say, sleep, stepsLine, tempDir, TEST_LIMIT_MS, textBoxes, withPage } from './support.mjs';

const { Key } = webdriver;

const LIMIT = { timeout: TEST_LIMIT_MS };

const STEPS = [
  { id: 'prep', label: 'Preparing', seconds: 2, parts: {} },
  { id: 'compile', label: `Compiling ${INJECTED}`, seconds: 20, parts: { compile: [0, 1, 'Compiling', 'files'] } },
  { id: 'link', label: 'Linking', seconds: 3, parts: {} },
];

// The build test switch: a first build of extracted folders into `install`.
function buildSwitch(root) {
  const dirs = makeFolders(root);
  const install = path.join(root, 'Games', 'QOR Zarore');
  return { install, env: { QOR_LAUNCHER_SCREEN: 'build', QOR_LAUNCHER_PATHS: `folders;exefs=${dirs.exefs};romfs=${dirs.romfs};install=${install}` } };
}

// Runs `body` on a launcher whose build test switch starts a first build with
// the fake builder doing `build`; answers the install folder to the body.
async function withBuild(build, body) {
  const root = tempDir();
  const builder = fakeBuilder(root, { build });
  const { install, env } = buildSwitch(root);
  try {
    await withPage({ ...builder, env: { ...env, ...builder.env } }, async (p) => {
      await p.waitScreen('build');
      await body(p, install);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const view = (p) =>
  p.run(`const t = (id) => document.getElementById(id).textContent;
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    return {
      title: t('build-title'), lead: t('build-lead'), pct: t('build-pct'), eta: t('build-eta'), now: t('build-now'),
      fill: document.getElementById('build-fill').style.width,
      steps: [...document.querySelectorAll('#build-steps li')].map((li) => [li.querySelector('.mark').classList[1], li.textContent, li.className]),
      files: shown('files-now') ? {
        head: [t('files-at-once'), t('files-done')],
        rows: [...document.querySelectorAll('#files-slots li')].map((li) => [li.className, li.querySelector('.file-name').textContent]),
        foot: [t('files-more'), t('files-wait')] } : null,
      log: t('build-log'), logShown: shown('build-log'), toggle: shown('log-toggle') ? t('log-toggle') : null,
      cancel: shown('build-cancel'), back: shown('build-back'), next: shown('build-next') ? t('build-next').trim() : null,
      running: flow.buildRunning };`);

test('a build moves its steps, its one bar, the files panel and the log, then leads to Ready', LIMIT, async () => {
  const root = tempDir();
  const go = (n) => path.join(root, `go${n}`);
  const files = [0, 1, 2, 3, 4, 5].map((i) => say(`@file start k${i} ${i < 2 ? 1 : 600} src/file_${i}.cpp`));
  const build = [
    stepsLine(STEPS), say('@step prep start'), say('preparing the build'), say('@step prep done'),
    say('@step compile start'), say('@file count 6'), ...files, say('@progress compile 1 6'), { wait_for: go(1) },
    say('@file done k0'), say('@file wait 2'), say('@progress compile 3 6'), say(`a log line with ${INJECTED}`), { wait_for: go(2) },
    say('@progress compile 2 6'), { wait_for: go(3) },
    say('@step compile done'), say('@step link start'), { exe: true }, say('@step link done'),
  ];
  const builder = fakeBuilder(root, { build });
  const { install, env } = buildSwitch(root);
  const percents = [];
  const sample = async (p) => {
    const v = await view(p);
    percents.push(Number.parseInt(v.pct, 10));
    return v;
  };
  const began = Date.now();  // the build lasts no longer than the test has run
  try {
    await withPage({ ...builder, env: { ...env, ...builder.env } }, async (p) => {
      await p.waitScreen('build');
      // The files panel and the steps draw in frames of their own: both are waited for.
      await p.waitFor(async () => {
        const v = await view(p);
        return v.files?.foot[0] === '+ 2 more compiling' && v.now === 'Compiling · 1 of 6' && v.steps[1]?.[0] === 'wait';
      }, 'six files compiling and the steps at Compiling');
      let v = await sample(p);
      assert.equal(v.title, 'Building your game');
      assert.equal(v.lead, 'This happens once. You can minimise this window.');
      assert.equal(v.running, true);
      assert.deepEqual(v.steps.map((s) => s.slice(0, 2)),
        [['ok', 'Preparing'], ['wait', `Compiling ${INJECTED}`], ['todo', 'Linking'], ['todo', 'Copying DLC']]);
      assert.equal(v.steps[1][2], 'build-step now');
      assert.equal(v.pct, `${Math.floor((100 * (2 + 20 / 6)) / 26)}%`);
      assert.equal(v.now, 'Compiling · 1 of 6');
      assert.deepEqual(v.files.head, ['6 at once', '0 of 6 files']);
      assert.deepEqual(v.files.rows.map((r) => r[1]), ['src/file_0.cpp', 'src/file_1.cpp', 'src/file_2.cpp', 'src/file_3.cpp']);
      assert.equal(v.cancel, true);
      assert.equal(v.toggle, 'Show details');
      assert.equal(v.logShown, false);
      assert.equal(await p.injected(), 0);
      // Help and Settings wait, and no other screen shows.
      assert.equal(await p.run("return document.getElementById('help-btn').disabled"), true);
      await p.run("show('home')");
      assert.equal(await p.screen(), 'build');
      await p.waitFor(async () => (await view(p)).files.rows.slice(0, 2).every((r) => r[0] === 'file-row slow'), 'past their usual second');
      v = await sample(p);
      await p.screenshot('build-files');

      fs.writeFileSync(go(1), '');
      await p.waitFor(async () => (await view(p)).now === 'Compiling · 3 of 6', 'the next progress');
      await p.waitFor(async () => (await view(p)).files.head[1] === '1 of 6 files', 'the panel redrawn');
      v = await sample(p);
      assert.deepEqual(v.files.head, ['5 at once', '1 of 6 files']);
      assert.equal(v.files.foot[1], '2 waiting for free memory');
      await p.waitFor(async () => (await view(p)).files.rows[0][1] === 'src/file_4.cpp', 'the row taken by the next file');
      assert.equal((await view(p)).files.foot[0], '+ 1 more compiling');

      await p.click('#log-toggle');
      v = await sample(p);
      assert.equal(v.toggle, 'Hide details');
      assert.equal(v.logShown, true);
      assert.match(v.log, /^no game update this time \(.+\): building the version this launcher carries\n/);
      assert.ok(v.log.includes('preparing the build\n'));
      assert.ok(v.log.includes(`a log line with ${INJECTED}\n`));
      assert.equal(await p.run("return document.getElementById('build-card').classList.contains('details')"), true);
      assert.equal(await p.shown('files-slots'), false, 'the files panel folds to its head');
      const [title, pct] = await textBoxes(p, ['build-title', 'build-pct']);
      assert.ok(title.bottom <= pct.top, `the title's text (to ${title.bottom}) stands clear of the percentage's (from ${pct.top})`);
      assert.equal(await p.injected(), 0);
      await p.screenshot('build-details');
      await p.click('#log-toggle');

      // A smaller progress value never moves the bar back.
      fs.writeFileSync(go(2), '');
      await sleep(800);
      await sample(p);
      fs.writeFileSync(go(3), '');
      await p.waitFor(async () => (await view(p)).title === 'Your game is ready', 'the end');
      v = await sample(p);
      // A minute on a quiet machine; a loaded one may take longer.
      const most = Math.max(1, Math.round((Date.now() - began) / 60000));
      const minutes = Number(/^Built in (\d+) minutes?\.$/.exec(v.lead)?.[1]);
      assert.ok(minutes >= 1 && minutes <= most, `${v.lead} after ${most} minutes at most`);
      assert.equal(v.lead, minutes === 1 ? 'Built in 1 minute.' : `Built in ${minutes} minutes.`);
      assert.equal(v.pct, '100%');
      assert.equal(v.fill, '100%');
      assert.equal(v.eta, '');
      assert.deepEqual(v.steps.map((s) => s[0]), ['ok', 'ok', 'ok', 'ok']);
      assert.equal(v.files, null);
      assert.deepEqual([v.cancel, v.back, v.next, v.running], [false, false, 'Continue', false]);
      for (let i = 1; i < percents.length; i++) assert.ok(percents[i] >= percents[i - 1], `the bar went back: ${percents}`);
      await p.screenshot('build-done');

      // The install is remembered with this build's choices.
      await p.waitFor(() => fs.existsSync(p.app.statePath), 'the saved state');
      const state = JSON.parse(fs.readFileSync(p.app.statePath, 'utf8'));
      assert.equal(state.install, install);
      assert.equal(state.mode, 'folders');
      assert.deepEqual([state.fsr, state.dlss, state.saves, state.onPlay], [true, false, 'install', 'hide']);
      await p.click('#build-next');
      await p.waitScreen('ready');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a stopped build: Stop asks first, then the steps stay and Build again is offered', LIMIT, async () => {
  const build = [stepsLine(STEPS), say('@step prep start'), say('working'), { sleep: 120 }];
  await withBuild(build, async (p) => {
    await p.waitFor(async () => (await view(p)).steps.length === 4, 'the steps');
    await p.waitFor(() => p.shown('build-cancel'), 'Cancel');
    await p.click('#build-cancel');
    await p.waitFor(() => p.dialogOpen('stop'), 'the stop popup');
    await p.screenshot('build-stop');
    await p.click('#stop-no');
    assert.equal(await p.dialogOpen('stop'), false);
    assert.equal((await view(p)).running, true, 'Keep building keeps it going');
    await p.click('#build-cancel');
    await p.waitFor(() => p.dialogOpen('stop'), 'the stop popup again');
    await p.click('#stop-yes');
    await p.waitFor(async () => (await view(p)).title === 'Stopped', 'the stop');
    const v = await view(p);
    assert.equal(v.lead, 'Finished steps are kept.');
    assert.equal(v.logShown, false, 'the details stay closed');
    assert.equal(v.toggle, 'Show details');
    assert.deepEqual([v.cancel, v.back, v.next, v.running], [false, true, 'Build again', false]);
    assert.equal(await p.run("return document.getElementById('help-btn').disabled"), false);
    await p.screenshot('build-stopped');
    await p.click('#build-back');
    await p.waitScreen('options');
  });
});

test('a failed build: the last line of the error as the lead, cut to 140 characters, the details open', LIMIT, async () => {
  const last = 'E'.repeat(141);
  const build = [stepsLine(STEPS), say('@step prep start'), say('about to fail'), say('@step prep failed'),
    { err: 'first problem' }, { err: last }, { exit: 1 }];
  await withBuild(build, async (p) => {
    await p.waitFor(async () => (await view(p)).title === 'The build stopped', 'the failure');
    let v = await view(p);
    assert.equal(v.lead, 'E'.repeat(137) + '…');
    assert.equal(v.steps[0][0], 'bad');
    assert.equal(v.logShown, true);
    assert.equal(v.toggle, 'Hide details');
    assert.ok(v.log.includes('about to fail\n'));
    assert.deepEqual([v.cancel, v.back, v.next], [false, true, 'Build again']);
    await p.screenshot('build-failed');

    await p.click('#build-next');
    await p.waitFor(async () => (await view(p)).running === true || (await view(p)).title === 'The build stopped', 'again');
    await p.waitFor(async () => (await view(p)).title === 'The build stopped', 'the second failure');
    v = await view(p);
    assert.equal(v.lead, 'E'.repeat(137) + '…');
    assert.equal(await p.run('return flow.build.kind'), 'first');
  });
});

// Events as the window delivers them, through the bridge's own emitter.
const emitLate = (p, events) =>
  p.run('for (const [name, payload] of arguments[0]) window.__QOR__.__emit(name, payload);', events);

test('once a build has ended, its late events change nothing until the next start', LIMIT, async () => {
  const build = [stepsLine(STEPS), say('@step prep start'), say('working'), { sleep: 120 }];
  await withBuild(build, async (p) => {
    await p.waitFor(async () => (await view(p)).steps.length === 4, 'the steps');
    await p.waitFor(() => p.shown('build-cancel'), 'Cancel');
    await p.click('#log-toggle');
    // Stopped from the keyboard: Cancel, then the popup's Stop.
    await p.run("document.getElementById('build-cancel').focus();");
    await p.key(Key.ENTER);
    await p.waitFor(() => p.dialogOpen('stop'), 'the stop popup');
    await p.run("document.getElementById('stop-yes').focus();");
    await p.key(Key.ENTER);
    await p.waitFor(async () => (await view(p)).title === 'Stopped', 'the stop', 30000);
    assert.equal(await p.run('return document.activeElement.id'), 'build-title', 'Cancel has gone: the focus is on the result');
    const ended = await view(p);
    assert.equal(ended.logShown, true, 'the details stay open at the stop');
    await emitLate(p, [
      ['build-step', { id: 'prep', state: 'done' }],
      ['build-step', { id: 'compile', state: 'start' }],
      ['build-progress', { step: 'compile', done: 30, total: 40, what: '' }],
      ['build-file', { kind: 'count', n: 40, key: '', seconds: 0, name: '' }],
      ['build-file', { kind: 'start', key: 'k1', seconds: 60, name: 'src/late.cpp', n: 0 }],
      ['build-log', 'a late line'],
      ['build-steps', STEPS],
      ['build-done', { ok: true, message: '' }],
    ]);
    await sleep(800);
    const after = await view(p);
    assert.deepEqual(after, ended, 'the ended screen stays as it was');
    assert.deepEqual([after.eta, after.now, after.files], ['', '', null]);
    assert.equal(after.steps[0][0], 'wait', 'no late tick: the step stays as the stop left it');

    // The next start listens again.
    await p.click('#build-next');
    await p.waitFor(async () => (await view(p)).title === 'Building your game', 'the next start', 30000);
    const again = await view(p);
    assert.deepEqual([again.logShown, again.toggle], [false, 'Show details'], 'a new start closes the details');
    await emitLate(p, [['build-log', 'a line of the new build']]);
    await p.waitFor(async () => (await view(p)).log.includes('a line of the new build\n'), 'the new build\'s line');
  });
});
