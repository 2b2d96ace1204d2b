// Settings and the Cheats screen in the real window: every change reaching
// launcher.json, the short form before a build, moving the saves both ways,
// uninstalling with the saves kept, the cheats and the full-screen switch
// written to the game's settings file, locked while the game runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { builtInstall, sleep, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const fakeGame = process.env.QOR_FAKE_GAME;
const LIMIT = { timeout: TEST_LIMIT_MS, skip: fakeGame ? false : 'QOR_FAKE_GAME is not set' };

const stored = (p) => JSON.parse(fs.readFileSync(p.app.statePath, 'utf8'));
const checked = (p, selector) =>
  p.run('return document.querySelector(arguments[0]).getAttribute("aria-checked");', selector);
const pager = (p) =>
  p.run(`const b = (id) => document.getElementById(id);
    return [b('page-num').textContent, b('page-prev').disabled, b('page-next').disabled, b('page-prev').title, b('page-next').title];`);

function installState(install, more = {}) {
  return {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, originalsOffered: true, ...more,
  };
}

async function openSettings(p) {
  await p.waitScreen('ready');
  await p.startedUp();
  // The Ready screen has drawn the install's facts: the status bar shows the built version.
  await p.waitFor(async () => !(await p.text('game-version')).includes('not built yet'), 'the built version');
  await p.click('#top-settings');
  await p.waitScreen('settings');
}

// Clicks a control and waits until launcher.json shows the change.
async function changeAndSee(p, selector, key, value) {
  await p.click(selector);
  await p.app.waitFor(() => JSON.stringify(stored(p)[key]) === JSON.stringify(value), `${key} saved as ${value}`);
}

test('before a build Settings is the short form and Back returns where it came from', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
    await p.click('#welcome-close');
    await p.click('#start');
    await p.waitScreen('files');
    await p.click('#top-settings');
    await p.waitScreen('settings');
    const view = await p.run(`const shown = (e) => !!e && e.getClientRects().length > 0;
      return { pager: shown(document.getElementById('settings-pager')), rebuild: shown(document.getElementById('set-rebuild-now')),
               uninstall: shown(document.getElementById('set-uninstall')),
               pages: [...document.querySelectorAll('.settings-grid')].filter(shown).map((g) => g.dataset.page),
               look: document.querySelector('.look-row').closest('[data-page]').dataset.page,
               updates: document.getElementById('set-updates-card').closest('[data-page]').dataset.page,
               versions: document.getElementById('set-versions').textContent };`);
    assert.deepEqual(view, { pager: false, rebuild: false, uninstall: false, pages: ['lite'], look: 'lite', updates: 'lite',
      versions: await p.text('launcher-version') });
    await p.screenshot('settings-short');
    await p.click('#settings-back');
    await p.waitScreen('files');
  });
});

test('every Settings change reaches launcher.json', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install, fakeGame);
  try {
    await withPage({ stateJson: installState(install) }, async (p) => {
      await openSettings(p);
      assert.deepEqual(await pager(p), ['1 / 3', true, false, '', 'Next: where things are kept']);
      assert.equal(await checked(p, '[data-onplay="hide"]'), 'true', 'a State without onPlay hides the launcher');
      assert.deepEqual(await Promise.all(['#set-cheats', '#set-mods', '#set-showlog', '#set-hint', '#set-full'].map((s) => checked(p, s))),
        ['true', 'true', 'false', 'true', 'false']);
      await p.screenshot('settings-1');

      await changeAndSee(p, '[data-onplay="minimise"]', 'onPlay', 'minimise');
      assert.equal(await checked(p, '[data-onplay="hide"]'), 'false');
      await changeAndSee(p, '#set-cheats', 'cheats', false);
      await changeAndSee(p, '#set-mods', 'mods', false);
      await changeAndSee(p, '#set-showlog', 'showLog', true);
      await changeAndSee(p, '#set-hint', 'controlsHint', false);

      await p.click('#page-next');
      assert.deepEqual(await pager(p), ['2 / 3', false, false, 'Back: playing', 'Next: launcher']);
      assert.equal(await p.text('set-install'), install);
      assert.equal(await p.text('set-downloads'), 'AMD FSR');
      assert.equal(await p.text('set-versions'), `${await p.text('launcher-version')} · Game 1.2.0`);
      await p.waitFor(async () => (await p.text('set-free-size')) === 'Already freed up', 'the disk space row');
      assert.equal(await p.run("return document.getElementById('set-free').disabled"), true);
      await p.screenshot('settings-2');
      await changeAndSee(p, '#set-freeup', 'freeUp', true);
      await changeAndSee(p, '#set-desktop', 'desktop', true);
      await changeAndSee(p, '#set-startmenu', 'startMenu', true);
      const entry = path.join(p.app.home, '.local', 'share', 'applications', 'Tamberlin 4 Zarore.desktop');
      await p.app.waitFor(() => fs.existsSync(entry), 'the app menu entry');

      await p.click('#page-next');
      assert.deepEqual(await pager(p), ['3 / 3', false, true, 'Back: where things are kept', '']);
      await p.screenshot('settings-3');
      await changeAndSee(p, '#set-straight', 'straightToGame', true);
      await p.click('#page-next');
      assert.equal((await pager(p))[0], '3 / 3', 'never past the last page');

      assert.deepEqual(stored(p), {
        ...installState(install), onPlay: 'minimise', mods: false, showLog: true, controlsHint: false, cheats: false,
        straightToGame: true, freeUp: true, desktop: true, startMenu: true, disabledMods: [], icon: null,
      });
      await p.click('#settings-back');
      await p.waitScreen('ready');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the saves move both ways, then uninstalling keeps them', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install, fakeGame);
  fs.mkdirSync(path.join(install, 'save'), { recursive: true });
  fs.writeFileSync(path.join(install, 'save', 'slot1.sav'), 'my progress');
  fs.writeFileSync(path.join(install, 'settings.ini'), 'QOR_WINDOW=windowed\n');
  fs.mkdirSync(path.join(install, 'screenshots'), { recursive: true });
  // Only a folder the launcher set up is ever uninstalled.
  fs.writeFileSync(path.join(install, 'config.toml'), '# Written by the QOR Zarore launcher for this install folder.\n');
  try {
    await withPage({ stateJson: installState(install) }, async (p) => {
      const userSaves = path.join(p.app.home, '.local', 'share', 'QOR Zarore', 'save');
      await openSettings(p);
      await p.click('#page-next');
      await p.click('[data-move="install"]');
      assert.equal(await p.dialogOpen('move-dlg'), false, 'the place the saves have asks nothing');

      await p.click('[data-move="appdata"]');
      await p.waitFor(() => p.dialogOpen('move-dlg'), 'the move question');
      assert.equal(await p.text('move-text'),
        'Your saves and settings move to your home folder. They stay there if the game folder is deleted.');
      assert.equal(await checked(p, '[data-move="appdata"]'), 'false', 'the click itself changes no radio');
      await p.screenshot('settings-move');
      await p.click('#move-yes');
      await p.app.waitFor(() => stored(p).saves === 'appdata', 'the saves place saved');
      assert.equal(fs.readFileSync(path.join(userSaves, 'slot1.sav'), 'utf8'), 'my progress');
      assert.equal(fs.existsSync(path.join(install, 'save', 'slot1.sav')), false);
      await p.waitFor(async () => (await checked(p, '[data-move="appdata"]')) === 'true', 'the radio moved');

      await p.click('[data-move="install"]');
      await p.waitFor(() => p.dialogOpen('move-dlg'), 'the move question back');
      assert.equal(await p.text('move-text'), 'Your saves and settings move into the game folder, next to the game.');
      await p.click('#move-yes');
      await p.app.waitFor(() => stored(p).saves === 'install', 'the saves back in the game folder');
      assert.equal(fs.readFileSync(path.join(install, 'save', 'slot1.sav'), 'utf8'), 'my progress');

      // Uninstall: the saves kept, the rest of the game gone, the page back to its start.
      await p.click('#set-uninstall');
      await p.waitFor(() => p.dialogOpen('uninstall-dlg'), 'the uninstall popup');
      assert.match(await p.text('uninstall-text'), new RegExp(`^Deletes the game files and the build \\(.+\\) from ${install.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\.$`));
      assert.deepEqual(await p.run(`return ['un-saves', 'un-shots', 'un-mods'].map((id) => [document.getElementById(id).checked,
        document.getElementById(id + '-size').textContent]);`), [[true, '(0.1 MB)'], [true, '(empty)'], [false, '(empty)']]);
      assert.equal(await p.shown('un-launcher-row'), false, 'no uninstaller, no launcher tick');
      assert.equal(await p.run('return document.activeElement.id'), 'un-no');
      await p.screenshot('settings-uninstall');
      await p.click('#un-yes');
      await p.waitScreen('home');
      assert.equal(await p.text('game-version'), 'QOR Zarore · not built yet');
      assert.equal(fs.existsSync(p.app.statePath), false);
      assert.equal(fs.existsSync(path.join(install, 'work')), false);
      assert.equal(fs.readFileSync(path.join(install, 'save', 'slot1.sav'), 'utf8'), 'my progress');
      assert.equal(await p.run('return flow.inst'), null);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('the cheats and the full-screen switch change the game\'s settings file, and lock while it runs', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  const game = builtInstall(install, fakeGame);
  const settingsFile = path.join(install, 'settings.ini');
  fs.writeFileSync(settingsFile, 'QOR_OTHER=1\n');
  try {
    await withPage({ stateJson: installState(install, { onPlay: 'keep', cheats: false }) }, async (p) => {
      await openSettings(p);
      await p.click('#set-full');
      await p.waitFor(async () => (await checked(p, '#set-full')) === 'true', 'full screen on');
      assert.match(fs.readFileSync(settingsFile, 'utf8'), /^QOR_WINDOW=fullscreen$/m);

      await p.click('#set-cheats-manage');
      await p.waitScreen('cheats');
      await p.waitFor(async () => (await p.text('cheats-note')).startsWith('The Cheats page is off'), 'the note');
      assert.equal(await p.text('cheats-note'), 'The Cheats page is off in Settings: no cheat works until it is on');
      await p.click('[data-cheat="QOR_CHEAT_CRANK"]');
      await p.waitFor(async () => (await checked(p, '[data-cheat="QOR_CHEAT_CRANK"]')) === 'true', 'the crank cheat on');
      const text = fs.readFileSync(settingsFile, 'utf8');
      assert.match(text, /^QOR_CHEAT_CRANK=1$/m);
      assert.match(text, /^QOR_OTHER=1$/m, 'the game\'s own lines stay');
      await p.screenshot('cheats');

      // The game runs: within the 2 s look the switches lock; they unlock when it ends.
      fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), 'seconds=6\n');
      await p.click('#cheats-back');
      await p.waitScreen('settings');
      await p.click('#settings-back');
      await p.waitScreen('ready');
      await p.click('#play');
      await p.waitFor(async () => (await p.text('stat-last')) === 'Today', 'the game started');
      await p.click('#top-settings');
      await p.waitScreen('settings');
      await p.click('#set-full');
      await p.waitFor(() => p.dialogOpen('popup'), 'the refusal');
      assert.deepEqual([await p.text('popup-title'), await p.text('popup-text')], ['Full screen', 'Close the game first.']);
      await p.click('#popup-ok');
      assert.equal(await checked(p, '#set-full'), 'true');
      await p.click('#set-cheats-manage');
      await p.waitFor(() => p.run("return document.querySelector('[data-cheat]').disabled"), 'the switches locked');
      assert.equal(await p.text('cheats-note'), 'The game is running: close it to change these');
      await p.screenshot('cheats-running');
      await p.waitFor(() => p.run("return !document.querySelector('[data-cheat]').disabled"), 'the switches unlocked');
      await sleep(100);
      assert.equal(await checked(p, '[data-cheat="QOR_CHEAT_CRANK"]'), 'true');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
