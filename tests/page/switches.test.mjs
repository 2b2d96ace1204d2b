// The start-up's test switches QOR_LAUNCHER_SCREEN and QOR_LAUNCHER_PATHS, and
// text with markup in it reaching the page from them and from the back end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { INJECTED, makeFolders, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS };

const setup = (p) => p.run('return { mode: flow.mode, chosen: flow.chosen, install: flow.options.install, useFound: flow.useFound };');

async function finishedRows(p) {
  await p.waitFor(async () => {
    const rows = await p.rows();
    return rows.length > 0 && !rows.some((r) => r[0] === 'wait');
  }, 'the check');
  return p.rows();
}

test('the check switch runs the check on extracted folders', LIMIT, async () => {
  const root = tempDir();
  const dirs = makeFolders(root);
  const install = path.join(root, 'Games', 'Q');
  try {
    const env = {
      QOR_LAUNCHER_SCREEN: 'check',
      QOR_LAUNCHER_PATHS: `folders;exefs=${dirs.exefs};romfs=${dirs.romfs};install=${install}`,
    };
    await withPage({ env }, async (p) => {
      await p.waitScreen('check');
      const rows = await finishedRows(p);
      assert.deepEqual(rows.map((r) => r.slice(0, 2)), [['ok', 'ExeFS'], ['ok', 'RomFS'], ['ok', 'DLC'], ['ok', 'Version']]);
      assert.equal(rows[0][2], 'main and sdk found');
      assert.match(rows[1][2], /^1 files, the exact size of 2\.2\.0$/);
      assert.equal(await p.text('check-title'), 'All set');
      assert.equal((await p.button('continue')).ready, true);
      assert.deepEqual(await setup(p),
        { mode: 'folders', chosen: { files: {}, folders: { exefs: dirs.exefs, romfs: dirs.romfs } }, install, useFound: false });
      assert.deepEqual(
        await p.run("return [...document.querySelectorAll('#steps-bar li')].map((li) => li.className)"),
        ['done', 'now', '', '', '']);
      assert.equal(await p.dialogOpen('welcome'), false);
      await p.screenshot('check-switch');

      await p.click('main[data-screen="check"] [data-go="files"]');
      await p.waitScreen('files');
      assert.deepEqual(await p.run("return ['f-exefs', 'f-romfs'].map((id) => document.getElementById(id).value)"),
        [dirs.exefs, dirs.romfs]);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// Parts without an equals sign or starting with one are skipped; the first part is always the mode.
for (const c of [
  {
    paths: 'folders;=x;noequals;a=b=c;exefs=/e',
    mode: 'folders', chosen: { files: {}, folders: { a: 'b=c', exefs: '/e' } },
    labels: ['ExeFS', 'RomFS', 'DLC', 'Version'],
  },
  {
    paths: 'base=x;keys=y',
    mode: 'files', chosen: { files: { keys: 'y' }, folders: {} },
    labels: ['Base game', 'Update', 'Keys', 'DLC', 'Version'],
  },
  {
    paths: null,
    mode: 'files', chosen: { files: {}, folders: {} },
    labels: ['Base game', 'Update', 'Keys', 'DLC', 'Version'],
  },
]) {
  test(`the check switch with paths ${JSON.stringify(c.paths)}`, LIMIT, () =>
    withPage({ env: { QOR_LAUNCHER_SCREEN: 'check', QOR_LAUNCHER_PATHS: c.paths } }, async (p) => {
      await p.waitScreen('check');
      const rows = await finishedRows(p);
      assert.deepEqual(rows.map((r) => r[1]), c.labels);
      const seen = await setup(p);
      assert.equal(seen.mode, c.mode);
      assert.deepEqual(seen.chosen, c.chosen);
      // No install folder among the paths: the default one, once the home folder is known.
      await p.waitFor(async () => (await setup(p)).install !== '', 'the default install folder');
      assert.equal((await setup(p)).install, path.join(p.app.home, 'Games', 'QOR Zarore'));
    }));
}

for (const c of [
  { screen: 'settings', shows: 'settings', welcome: false },
  { screen: 'options', shows: 'options', welcome: false },
  // A name the page has no screen for starts as usual.
  { screen: ' check', shows: 'home', welcome: true },
]) {
  test(`the screen switch ${JSON.stringify(c.screen)} without an install shows ${c.shows}`, LIMIT, () =>
    withPage({ env: { QOR_LAUNCHER_SCREEN: c.screen } }, async (p) => {
      await p.waitScreen(c.shows);
      if (c.welcome) await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
      assert.equal(await p.dialogOpen('welcome'), c.welcome);
    }));
}

test('the files-ready switch fills the example files and opens Game files ready to check', LIMIT, () =>
  withPage({ env: { QOR_LAUNCHER_SCREEN: 'files-ready' } }, async (p) => {
    await p.waitScreen('files');
    assert.deepEqual(await p.run("return ['f-base', 'f-update', 'f-keys', 'f-dlc'].map((id) => document.getElementById(id).value)"),
      ['D:\\Switch\\Tamberlin 4++ [BASE].nsp', 'D:\\Switch\\Tamberlin 4++ 2.2.0 [UPD].nsp', 'D:\\Switch\\keys', '']);
    assert.equal((await p.button('check')).ready, true);
    assert.equal(await p.text('files-note'), 'An NSP also needs title.keys in the keys folder.');
  }));

test('markup in switch paths and in back-end errors stays text', LIMIT, async () => {
  const root = tempDir();
  const folder = path.join(root, INJECTED);
  fs.mkdirSync(folder);
  try {
    const env = { QOR_LAUNCHER_SCREEN: 'check', QOR_LAUNCHER_PATHS: `folders;exefs=${INJECTED};romfs=${folder}` };
    await withPage({ env, picks: [[folder]] }, async (p) => {
      await p.waitScreen('check');
      await finishedRows(p);
      await p.click('main[data-screen="check"] [data-go="files"]');
      await p.waitScreen('files');
      assert.equal(await p.value('f-exefs'), INJECTED);
      assert.equal(await p.value('f-romfs'), folder);

      await p.click('#files-back');
      await p.waitScreen('home');
      await p.click('[data-locate]');
      await p.waitFor(() => p.dialogOpen('popup'), 'the message popup');
      assert.equal(await p.text('popup-title'), 'No game found there');
      assert.equal(await p.text('popup-text'), `No Tamberlin 4 game found in '${folder}'.`);
      assert.equal(await p.injected(), 0);
      await p.screenshot('message-popup');
      await p.click('#popup-ok');
      assert.equal(await p.dialogOpen('popup'), false);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
