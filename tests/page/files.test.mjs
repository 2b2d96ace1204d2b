// The Game files and Check screens in the real window, on real folders.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFolders, openPage, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS };

async function toGameFiles(p) {
  await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
  await p.click('#welcome-close');
  await p.click('#start');
  await p.waitScreen('files');
}

const chooseMode = (p, mode) => p.click(`#modes .mode[data-mode="${mode}"]`);
const browse = (p, slot) => p.click(`#f-${slot} + .browse`);
const fieldValues = (p, ids) => p.run('return arguments[0].map((id) => document.getElementById(id).value)', ids);

async function checkOutcome(p) {
  await p.waitFor(async () => !(await p.rows()).some((r) => r[0] === 'wait'), 'the check');
  return {
    rows: await p.rows(),
    title: await p.text('check-title'),
    lead: await p.text('check-lead'),
    note: await p.text('check-note'),
    cont: await p.button('continue'),
  };
}

describe('Game files with nothing chosen', LIMIT, () => {
  let p;
  before(async () => {
    p = await openPage();
    await toGameFiles(p);
  });
  after(() => p && p.stop());

  for (const c of [
    { mode: 'files', note: 'Choose the base game and the keys folder.', missing: ['f-base', 'f-keys'] },
    { mode: 'folders', note: 'Choose the exefs folder and the romfs folder.', missing: ['f-exefs', 'f-romfs'] },
  ]) {
    test(`${c.mode}: the button counts 2 left, the note asks for both, a click marks them`, async () => {
      await chooseMode(p, c.mode);
      assert.deepEqual(await p.button('check'),
        { words: 'Check my files', badge: '2 left', arrow: false, ready: false, name: 'Check my files (2 left)' });
      assert.equal(await p.text('files-note'), c.note);
      assert.deepEqual(await p.missingRows(), []);
      await p.click('#check');
      assert.equal(await p.screen(), 'files');
      assert.deepEqual(await p.missingRows(), c.missing);
      await p.screenshot(`files-${c.mode}-missing`);
    });
  }

  test("a rebuild's found files: a third choice that needs no files and no check", async () => {
    await chooseMode(p, 'files');
    assert.equal(await p.shown('mode-found'), false);
    await p.run('flow.startRebuildSetup(true); renderFound();');
    assert.equal(await p.shown('mode-found'), true);
    assert.equal(await p.run("return document.getElementById('mode-found').getAttribute('aria-checked')"), 'true');
    assert.equal(await p.shown('fields'), false);
    assert.equal(await p.shown('found-note'), true);
    assert.equal((await p.button('check')).ready, true);
    assert.equal(await p.text('files-note'), '');
    await p.screenshot('files-found');
    await p.click('#check');
    await p.waitScreen('check');
    const out = await checkOutcome(p);
    assert.deepEqual(out.rows, [
      ['ok', 'Game files', 'From your last build, the exact size of 2.2.0'],
      ['ok', 'Version', "Checked exactly while building (the game code's hash)"],
    ]);
    assert.equal(out.cont.ready, true);

    await p.click('main[data-screen="check"] [data-go="files"]');
    await chooseMode(p, 'folders');
    assert.equal(await p.shown('fields'), true);
    assert.equal((await p.button('check')).badge, '2 left');
  });
});

test('picks are kept per mode; a cancelled picker changes nothing', LIMIT, async () => {
  const root = tempDir();
  const dirs = makeFolders(root);
  const base = path.join(root, 'Tamberlin 4++ [BASE].nsp');
  try {
    await withPage({ picks: [[base], null, [dirs.exefs], [dirs.romfs]] }, async (p) => {
      await toGameFiles(p);
      await browse(p, 'base');
      await p.waitFor(async () => (await p.value('f-base')) === base, 'the base pick');
      await browse(p, 'keys');
      assert.equal(await p.value('f-keys'), '');
      assert.equal((await p.button('check')).badge, '1 left');
      assert.equal(await p.text('files-note'), 'Choose the keys folder.');

      await chooseMode(p, 'folders');
      assert.deepEqual(await fieldValues(p, ['f-exefs', 'f-romfs', 'f-dlc', 'f-keys']), ['', '', '', '']);
      await browse(p, 'exefs');
      await browse(p, 'romfs');
      await p.waitFor(async () => (await p.value('f-romfs')) === dirs.romfs, 'the RomFS pick');
      assert.deepEqual(await p.button('check'),
        { words: 'Check my files', badge: null, arrow: true, ready: true, name: 'Check my files' });
      assert.equal(await p.text('files-note'), 'These folders are copied, not changed.');
      await p.screenshot('files');

      await chooseMode(p, 'files');
      assert.deepEqual(await fieldValues(p, ['f-base', 'f-update', 'f-keys', 'f-dlc']), [base, '', '', '']);
      await chooseMode(p, 'folders');
      assert.deepEqual(await fieldValues(p, ['f-exefs', 'f-romfs']), [dirs.exefs, dirs.romfs]);
      assert.equal(await p.run("return document.querySelector('#modes .mode[data-mode=\"folders\"]').getAttribute('aria-checked')"), 'true');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// Two checks in a row on real folders: ExeFS without sdk, then all fine but a DLC folder without NSP files.
test('a bad row blocks Continue, warn rows do not', LIMIT, async () => {
  const root = tempDir();
  const good = makeFolders(path.join(root, 'good'), { dlc: true });
  const noSdk = makeFolders(path.join(root, 'no-sdk'), { exefs: ['main'] });
  const checks = [
    {
      picks: { exefs: noSdk.exefs, romfs: good.romfs },
      rows: [['bad', 'ExeFS', 'No main and sdk in that folder'], ['ok', 'RomFS'], ['ok', 'DLC'], ['ok', 'Version']],
      title: 'Something needs fixing', lead: 'Go back and fix the rows marked with a cross.', note: '',
      cont: { words: 'Continue', badge: '1 to fix', arrow: false, ready: false, name: 'Continue (1 to fix)' },
      shot: 'check-bad', continuesTo: 'check',
    },
    {
      picks: { exefs: good.exefs, dlc: good.dlc },
      rows: [['ok', 'ExeFS'], ['ok', 'RomFS'], ['warn', 'DLC', 'No NSP files in that folder'], ['ok', 'Version']],
      title: 'All set', lead: 'Your files are ready to build.', note: 'Takes about 10–15 minutes.',
      cont: { words: 'Continue', badge: null, arrow: true, ready: true, name: 'Continue' },
      shot: 'check', continuesTo: 'options',
    },
  ];
  try {
    await withPage({ picks: checks.flatMap((c) => Object.values(c.picks).map((dir) => [dir])) }, async (p) => {
      await toGameFiles(p);
      await chooseMode(p, 'folders');
      for (const c of checks) {
        if ((await p.screen()) === 'check') await p.click('main[data-screen="check"] [data-go="files"]');
        for (const [slot, dir] of Object.entries(c.picks)) {
          await browse(p, slot);
          await p.waitFor(async () => (await p.value(`f-${slot}`)) === dir, `the ${slot} pick`);
        }
        await p.click('#check');
        await p.waitScreen('check');
        const out = await checkOutcome(p);
        assert.deepEqual(out.rows.map((r, i) => r.slice(0, c.rows[i].length)), c.rows);
        assert.deepEqual([out.title, out.lead, out.note], [c.title, c.lead, c.note]);
        assert.deepEqual(out.cont, c.cont);
        await p.screenshot(c.shot);
        await p.click('#continue');
        await p.waitScreen(c.continuesTo);
      }
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a rejected check shows the single Check row and blocks Continue', LIMIT, () =>
  withPage({}, async (p) => {
    await toGameFiles(p);
    await chooseMode(p, 'folders');
    // A slot that is not text makes the back end refuse the request.
    await p.run("flow.choosePath('folders', 'exefs', 5); flow.choosePath('folders', 'romfs', '/nowhere'); renderFields();");
    await p.click('#check');
    await p.waitScreen('check');
    const out = await checkOutcome(p);
    assert.equal(out.rows.length, 1);
    assert.deepEqual(out.rows[0].slice(0, 2), ['bad', 'Check']);
    assert.match(out.rows[0][2], /^invalid args `req` for command `check_game`/);
    assert.equal(out.title, 'Something needs fixing');
    assert.equal(out.cont.badge, '1 to fix');
  }));
