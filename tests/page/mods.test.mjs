// The Mods and DLC tabs in the real window: a mod switched off and on again
// (the stored State and the next play's environment agree), the clash groups
// the built game names, the add-on rows, and the Upgrade Pack's keys given
// through the fake builder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { sourceDir } from '../harness/launcher.mjs';
import { builtInstall, fakeBuilder, INJECTED, sleep, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const fakeGame = process.env.QOR_FAKE_GAME;
const LIMIT = { timeout: TEST_LIMIT_MS, skip: fakeGame ? false : 'QOR_FAKE_GAME is not set' };
const PATCH = 'english_patch';
const COOL = 'cool_mod_a1b2c';

const stored = (p) => JSON.parse(fs.readFileSync(p.app.statePath, 'utf8'));

const modsView = (p) =>
  p.run(`const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
    return {
      clash: document.getElementById('mod-clash').getClientRects().length > 0,
      title: document.getElementById('mod-clash-title').textContent,
      group: [...document.querySelectorAll('#mod-clash-groups .mod-row')].map((r) =>
        [r.querySelector('b').textContent, r.querySelector('.mod-tag') ? r.querySelector('.mod-tag').textContent : null]),
      list: [...document.querySelectorAll('#mod-list .mod-row')].map((r) =>
        [r.querySelector('b').textContent, r.querySelector('.mod-tag') ? r.querySelector('.mod-tag').textContent : null,
         r.querySelector('.toggle').getAttribute('aria-checked')]),
      fixed: document.getElementById('mod-fixed').textContent,
      row: document.getElementById('row-mods-value').textContent,
      dot: !document.getElementById('tab-mods-dot').hidden,
      tab: document.getElementById('tab-mods').getAttribute('aria-label'),
    };`);

// The environment of the game's last start, as the stand-in game recorded it.
function playedEnv(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('env ')).map((l) => l.slice(4));
}

async function playAndRecord(p, record) {
  fs.rmSync(record, { force: true });
  await p.run('window.__facts = modsInfo;');
  await p.click('#play');
  await p.app.waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8').includes('env '), 'the game started');
  // The game's end draws the screen again from fresh facts.
  await p.waitFor(() => p.run('return modsInfo !== window.__facts;'), 'the screen drawn after the play');
  return playedEnv(record);
}

function modFolder(install, name) {
  const file = path.join(install, 'mods', name, 'romfs', 'data', 'x.bin');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, name);
}

test('a mod switched off and on: the stored State and the next play agree', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  const game = builtInstall(install, fakeGame);
  const record = path.join(root, 'played.txt');
  for (const name of [COOL, PATCH, INJECTED]) modFolder(install, name);
  fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'),
    `record=${record}\nclash=clash\\tdata/x.bin\\t${COOL}\\t${PATCH}\n`);
  fs.mkdirSync(path.join(install, 'data', 'dlc'), { recursive: true });
  fs.writeFileSync(path.join(install, 'data', 'dlc', 'readme.txt'), 'not an add-on');
  const stateJson = {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, originalsOffered: true, onPlay: 'keep',
  };
  try {
    await withPage({ stateJson }, async (p) => {
      await p.waitScreen('ready');
      await p.click('#row-mods');
      await p.waitFor(async () => (await modsView(p)).clash, 'the clash of the two mods');
      let v = await modsView(p);
      assert.equal(v.title, '1 group of mods clash');
      assert.deepEqual(v.group, [['Cool Mod', 'Not used'], ['English Patch', 'Used']]);
      assert.deepEqual(v.list, [['<img Src=x Onerror=alert(1)>', null, 'true'], ['Cool Mod', 'Clashes', 'true'],
        ['English Patch', 'Clashes', 'true']]);
      assert.deepEqual([v.row, v.dot, v.tab, v.fixed], ['Some clash', true, 'Mods, some clash', '']);
      assert.equal(await p.injected(), 0, 'a mod name is text, never markup');
      await p.screenshot('mods-clash');

      // Off: the group goes, the switch keeps the focus, the State and the play follow.
      await p.click(`#mod-list .toggle[data-mod="${PATCH}"]`);
      await p.waitFor(async () => (await modsView(p)).fixed === 'All your mods work together.', 'the clash settled');
      v = await modsView(p);
      assert.deepEqual([v.clash, v.row, v.dot, v.tab], [false, '2 of 3 active', false, null]);
      assert.deepEqual(v.list.map((r) => r[2]), ['true', 'true', 'false']);
      assert.equal(await p.run('return document.activeElement.dataset.mod'), PATCH);
      assert.deepEqual(stored(p).disabledMods, [PATCH]);
      await p.screenshot('mods-off');
      assert.ok((await playAndRecord(p, record)).includes(`QOR_MODS_DISABLED=${PATCH}`));

      // On again; a second click within the first's round trip is ignored.
      await p.click('#tab-mods');
      await p.run(`const s = document.querySelector('#mod-list .toggle[data-mod="${PATCH}"]'); s.click(); s.click();`);
      await p.waitFor(async () => (await modsView(p)).clash, 'the clash back');
      await sleep(400);
      assert.deepEqual(stored(p).disabledMods, []);
      v = await modsView(p);
      assert.deepEqual([v.row, v.fixed], ['Some clash', '']);
      assert.ok(!(await playAndRecord(p, record)).some((line) => line.startsWith('QOR_MODS_DISABLED=')));

      // Refresh scans again; the add-on folder's stray file is left out with its reason.
      await p.click('[data-panel="mods"] [data-refresh]');
      await p.waitFor(() => p.run("return !document.querySelector('[data-panel=\"mods\"] [data-refresh]').disabled"), 'the refresh');
      assert.equal((await modsView(p)).clash, true);
      await p.click('#row-dlc');
      assert.equal(await p.text('row-dlc-value'), '1 not recognised');
      assert.deepEqual(await p.run(`const r = document.querySelector('#dlc-list .dlc-row');
        return [r.className, r.querySelector('b').textContent, r.querySelector('.dlc-state').textContent];`),
      ['dlc-row left-out', 'readme.txt', 'Not recognisedThe game only reads .nsp files']);
      assert.equal(await p.shown('dlc-keys-box'), false);
      await p.screenshot('mods-dlc');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// The launcher recognises an add-on only by the digests of the pins it was
// built with: the Upgrade Pack test runs the copy built with the pins of the
// generated add-ons.
const testPinsProgram = process.env.QOR_ZARORE_TEST_PINS;
function generatedUpgradePack(file) {
  if (!testPinsProgram) return false;
  execFileSync('python3', [path.join(sourceDir, 'tests', 'fixtures', 'make_dump.py'), 'addon', file, '100']);
  return true;
}

test('the Upgrade Pack asks for prod.keys once; the fake builder unpacks it with them', LIMIT, async (t) => {
  const root = tempDir();
  try {
    const install = path.join(root, 'QOR Zarore');
    fs.mkdirSync(path.join(install, 'data', 'dlc'), { recursive: true });
    if (!generatedUpgradePack(path.join(install, 'data', 'dlc', 'upgrade.nsp'))) {
      t.skip('QOR_ZARORE_TEST_PINS is not set');
      return;
    }
    builtInstall(install, fakeGame);
    fs.writeFileSync(path.join(install, 'config.toml'), "# Written by the QOR Zarore launcher\n[tools]\nkeys_dir = ''\n");
    const keys = path.join(root, 'keys', 'prod.keys');
    fs.mkdirSync(path.dirname(keys), { recursive: true });
    fs.writeFileSync(keys, 'keys');
    const builder = fakeBuilder(root, { dlc: [] });
    const script = builder.env.QOR_FAKE_BUILDER;
    const stateJson = {
      install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
      desktop: false, startMenu: false, originalsOffered: true,
    };
    await withPage({ ...builder, stateJson, picks: [[keys]], program: testPinsProgram }, async (p) => {
      await p.waitScreen('ready');
      await p.waitFor(async () => (await p.text('row-dlc-value')) === 'Needs prod.keys', 'the add-on needing keys');
      await p.click('#play');
      await p.waitFor(() => p.dialogOpen('popup'), 'the keys message');
      assert.equal(await p.text('popup-title'), 'Tamberlin 4++ Upgrade needs prod.keys');
      await p.click('#popup-ok');
      assert.equal(await p.shown('dlc-keys-box'), true, 'Play opened the DLC tab');
      assert.deepEqual(await p.run(`const r = document.querySelector('#dlc-list .dlc-row');
        return [r.querySelector('b').textContent, r.querySelector('.dlc-state').textContent];`),
      ['Tamberlin 4++ Upgrade', 'Needs prod.keys to unpack']);
      await p.screenshot('mods-keys');

      fs.writeFileSync(script, JSON.stringify({ runs: { dlc: [{ unpack: [100] }] } }));
      await p.click('#dlc-keys-btn');
      await p.waitFor(async () => !(await p.shown('dlc-keys-box')), 'the keys taken');
      assert.equal(await p.value('dlc-keys-input'), keys);
      assert.equal(await p.text('row-dlc-value'), '1 checked');
      assert.ok(fs.existsSync(path.join(install, 'data', 'dlc-romfs', '100')));
      assert.match(fs.readFileSync(path.join(install, 'config.toml'), 'utf8'), /keys_dir = '.*keys'/);
      await p.screenshot('mods-keys-given');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
