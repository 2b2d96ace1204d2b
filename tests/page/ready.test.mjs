// The Ready screen of a built install in the real window: its facts, the
// free-space popup and the original-files popup on real folders, and the
// answers to the game's end and crash.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { builtInstall, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const { Key } = webdriver;

const LIMIT = { timeout: TEST_LIMIT_MS, skip: process.env.QOR_FAKE_GAME ? false : 'QOR_FAKE_GAME is not set' };
const MB = 1024 * 1024;

const readyView = (p) =>
  p.run(`const t = (id) => document.getElementById(id).textContent;
    return { last: t('stat-last'), time: t('stat-time'), shots: t('stat-shots'), built: t('built-text'),
             version: t('game-version'), freeLabel: t('row-free-label'), free: t('row-free'),
             freeDisabled: document.getElementById('free-btn').disabled,
             offer: document.getElementById('offer').getClientRects().length > 0 };`);

function sparseFile(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, '');
  fs.truncateSync(file, bytes);
}

test('free space and the original files, on real folders', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install, process.env.QOR_FAKE_GAME);
  sparseFile(path.join(install, 'work', 'deps', 'sdk.bin'), 80 * MB);
  sparseFile(path.join(install, 'builder', 'toolchain', 'cc'), 20 * MB);
  const exefs = path.join(root, 'dump', 'exefs');
  const romfs = path.join(root, 'dump', 'romfs');
  fs.mkdirSync(exefs, { recursive: true });
  fs.writeFileSync(path.join(exefs, 'main'), 'm'.repeat(1000));
  fs.writeFileSync(path.join(exefs, 'main.npdm'), 'n'.repeat(24));
  sparseFile(path.join(romfs, 'data', 'game.arc'), 3 * MB);
  const stateJson = {
    install, mode: 'folders', paths: { exefs, romfs }, saves: 'install',
    fsr: true, dlss: false, freeUp: false, desktop: false, startMenu: false,
  };
  try {
    await withPage({ stateJson }, async (p) => {
      await p.waitScreen('ready');
      await p.waitFor(async () => (await readyView(p)).version === 'QOR Zarore 1.2.0', 'the install facts');
      let v = await readyView(p);
      assert.deepEqual([v.last, v.time, v.shots, v.built], ['Never', '0 min', '0', 'Built and checked · 1.2.0']);
      assert.deepEqual([v.freeLabel, v.free, v.freeDisabled, v.offer], ['Free up space', '100 MB', false, true]);
      assert.equal(await p.shown('no-shots'), true);
      assert.equal(await p.shown('recent'), false);

      await p.click('#free-btn');
      await p.waitFor(() => p.dialogOpen('free'), 'the free-space popup');
      assert.equal(await p.text('free-title'), 'Free up 100 MB?');
      assert.equal(await p.text('free-yes'), 'Free up 100 MB');
      await p.screenshot('ready-free');
      await p.click('#free-no');
      assert.equal(fs.existsSync(path.join(install, 'work', 'deps')), true, 'Cancel deletes nothing');
      await p.click('#free-btn');
      await p.waitFor(() => p.dialogOpen('free'), 'the free-space popup again');
      await p.click('#free-yes');
      await p.waitFor(async () => (await readyView(p)).freeLabel === 'Space used', 'the space freed');
      v = await readyView(p);
      assert.equal(v.freeDisabled, true);
      assert.match(v.free, /^\d+(\.\d)? MB$/);
      assert.equal(fs.existsSync(path.join(install, 'work', 'deps')), false);
      assert.equal(fs.existsSync(path.join(install, 'builder', 'toolchain')), false);
      assert.equal(fs.existsSync(path.join(install, 'work', 'build', 'qor.exe')), true, 'the game stays');

      await p.click('#offer-delete');
      await p.waitFor(() => p.dialogOpen('originals-dlg'), 'the originals popup');
      const listed = await p.run("return [...document.querySelectorAll('#originals-list li')].map((li) => li.textContent)");
      assert.ok(listed.length >= 2, `the original files: ${listed}`);
      assert.ok(listed.some((line) => line.startsWith(exefs)), 'the ExeFS files are listed');
      assert.ok(listed.every((line) => / · \d+(\.\d)? [GM]B$/.test(line)));
      assert.match(await p.text('originals-yes'), /^Delete 3\.0 MB$/);
      await p.screenshot('ready-originals');
      await p.click('#originals-no');
      assert.equal(fs.existsSync(path.join(exefs, 'main')), true, 'Cancel deletes nothing');
      assert.equal((await readyView(p)).offer, true, 'and leaves the offer');

      await p.click('#offer-delete');
      await p.waitFor(() => p.dialogOpen('originals-dlg'), 'the originals popup again');
      await p.click('#originals-yes');
      await p.waitFor(async () => !(await readyView(p)).offer, 'the offer answered');
      assert.equal(fs.existsSync(path.join(exefs, 'main')), false);
      assert.equal(fs.existsSync(path.join(romfs, 'data', 'game.arc')), false);
      await p.waitFor(() => JSON.parse(fs.readFileSync(p.app.statePath, 'utf8')).originalsOffered === true, 'the answer saved');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('Keep them answers the offer for good; the game\'s crash opens the report offer', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  const game = builtInstall(install, process.env.QOR_FAKE_GAME);
  fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), 'seconds=1\nexit=3\n');
  const stateJson = {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, onPlay: 'keep',
  };
  try {
    await withPage({ stateJson }, async (p) => {
      await p.waitScreen('ready');
      await p.waitFor(async () => (await readyView(p)).offer, 'the offer');
      await p.click('#offer-keep');
      assert.equal((await readyView(p)).offer, false);
      await p.waitFor(() => JSON.parse(fs.readFileSync(p.app.statePath, 'utf8')).originalsOffered === true, 'the answer saved');

      await p.run("window.__reported = []; openReport = (c) => window.__reported.push(c);");
      await p.click('#play');
      await p.waitFor(() => p.dialogOpen('crash-dlg'), 'the crash popup');
      assert.equal(await p.run('return document.activeElement.id'), 'crash-yes');
      assert.equal(await p.run('return crash.code'), 3);
      assert.equal((await readyView(p)).last, 'Today');
      await p.screenshot('ready-crash');
      await p.click('#crash-yes');
      assert.equal(await p.dialogOpen('crash-dlg'), false);
      assert.deepEqual(await p.run('return window.__reported.map((c) => c.code)'), [3]);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the window back after a game: the focus is on Play, where a keyboard player goes on', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  const game = builtInstall(install, process.env.QOR_FAKE_GAME);
  const end = path.join(root, 'end');
  fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), `until=${end}\n`);
  const stateJson = {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, originalsOffered: true, onPlay: 'hide',
  };
  try {
    await withPage({ stateJson }, async (p) => {
      await p.waitScreen('ready');
      await p.run("document.getElementById('play').focus();");
      await p.key(Key.ENTER);
      await p.app.waitFor(async () => (await p.app.visibility()) === 'hidden', 'the window hidden');
      fs.writeFileSync(end, '');  // the player closes the game
      await p.app.waitFor(async () => (await p.app.visibility()) === 'visible', 'the window back');
      await p.waitFor(() => p.run("return !document.getElementById('play').disabled"), 'Play again');
      assert.equal(await p.run('const e = document.activeElement; return e && (e.id || e.tagName);'), 'play');
      await p.key(Key.SHIFT);  // keyboard use: the focus ring shows
      await p.screenshot('ready-back-after-game');
    });
  } finally {
    fs.writeFileSync(end, '');
    fs.rmSync(root, { recursive: true, force: true });
  }
});
