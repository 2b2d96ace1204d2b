// The Options screen in the real window: the switches and their words, the
// install folder through the picker, free space against the disk needed, the
// saves radios, the system override and the rebuild's folder rules.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  builtInstall, INJECTED, mountSpace, openPage, ROOM_BYTES, roomLine, sleep, tempDir, TEST_LIMIT_MS, unmountSpace, withPage,
} from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS };

const switches = (p) =>
  p.run(`return [...document.querySelectorAll('#switches .switch-row')].map((row) => ({
    title: row.querySelector('b').textContent,
    note: row.querySelector('small').textContent,
    on: row.querySelector('.toggle').getAttribute('aria-checked') === 'true',
    disabled: row.querySelector('.toggle').disabled,
    offLimits: row.classList.contains('off-limits') }));`);

const summary = (p) =>
  p.run(`const t = (id) => document.getElementById(id).textContent;
    return { download: t('sum-download'), disk: t('sum-disk'), space: t('space-line'),
             short: document.getElementById('space-line').classList.contains('short'),
             install: document.getElementById('install-dir').value, note: t('options-note') };`);

// The free space of the folder's drive as the test decided it: enough to build.
async function assertRoom(p, mountPoint) {
  const s = await summary(p);
  assert.equal(s.space, roomLine(mountPoint));
  assert.equal(s.short, false);
  assert.equal(s.note, '');
  assert.deepEqual(await p.button('build-go'),
    { words: 'Build my game', badge: null, arrow: true, ready: true, name: 'Build my game' });
}

describe('a first setup', LIMIT, () => {
  let p;
  let root;
  let games;
  let noRoom;  // why the drives' free space cannot be decided here, or null
  before(async () => {
    root = tempDir();
    games = path.join(root, 'games');
    noRoom = mountSpace(games, ROOM_BYTES);
    p = await openPage({
      env: { QOR_LAUNCHER_SCREEN: 'options' }, picks: [[games], null], space: noRoom ? {} : { Games: ROOM_BYTES },
    });
    await p.waitScreen('options');
    await p.waitFor(async () => (await summary(p)).space.includes(' free on '), 'the free space');
  });
  after(async () => {
    if (p) await p.stop();
    unmountSpace(games);
    fs.rmSync(root, { recursive: true, force: true });
  });

  test('the switches with their Linux words; DLSS waits for an RTX card', async () => {
    await p.waitFor(async () => !(await p.text('gpu-name')).startsWith('Looking'), 'the card line');
    await p.run("flow.setCard(false); flow.setOption('dlss', true); renderSwitches(); renderSummary();");
    const rows = await switches(p);
    assert.deepEqual(rows.map((r) => r.title),
      ['AMD FSR', 'NVIDIA DLSS', 'Free up space after building', 'Desktop shortcut', 'App menu entry']);
    assert.deepEqual(rows.map((r) => r.on), [true, false, false, true, false]);
    assert.deepEqual(rows[1], { title: 'NVIDIA DLSS', note: 'Needs an NVIDIA RTX graphics card', on: false, disabled: true, offLimits: true });
    assert.equal(rows[0].note, 'Upscaling and frame generation, any graphics card · about 200 MB');
    const s = await summary(p);
    assert.equal(s.download, 'About 200 MB', 'DLSS chosen without an RTX card counts nothing');
    assert.equal(s.install, path.join(p.app.home, 'Games', 'QOR Zarore'), 'the default folder in the home folder');
    assert.equal(await p.text('os-line-text'), 'System: Linux · detected');

    await p.click('#opt-fsr');
    assert.equal((await switches(p))[0].on, false);
    assert.equal((await summary(p)).download, 'Nothing');
    await p.click('#opt-fsr');
    await p.run('flow.setCard(true); renderSwitches(); renderSummary();');
    const withCard = await switches(p);
    assert.deepEqual([withCard[1].on, withCard[1].disabled, withCard[1].note], [true, false, 'Upscaling · about 60 MB']);
    assert.equal((await summary(p)).download, 'About 260 MB');
    await p.run('flow.setCard(false); renderSwitches(); renderSummary();');
  });

  test('the default folder, not made yet: the free space of the drive that will hold it', async (t) => {
    if (noRoom) return t.skip(noRoom);
    await assertRoom(p, path.join(p.app.home, 'Games'));
  });

  test('Change picks a folder and adds the tail; a cancelled picker changes nothing', async () => {
    await p.click('#install-change');
    const install = path.join(root, 'games', 'QOR Zarore');
    await p.waitFor(async () => (await summary(p)).install === install, 'the new folder');
    await p.waitFor(async () => (await summary(p)).space.includes(' free on '), 'the free space again');
    await p.click('#install-change');
    await sleep(500);
    assert.equal((await summary(p)).install, install);
  });

  test('the picked folder: the free space of its drive', async (t) => {
    if (noRoom) return t.skip(noRoom);
    await assertRoom(p, games);
  });

  test('short of space: the line turns red, the button says so and does nothing', async () => {
    await p.run("spaceFree = { free: 1024 * 1024 * 1024, drive: '/mnt/small' }; renderSummary();");
    const s = await summary(p);
    assert.equal(s.space, '1.0 GB free on /mnt/small · not enough');
    assert.equal(s.short, true);
    assert.equal(s.note, 'Choose a folder on a drive with more space.');
    assert.deepEqual(await p.button('build-go'),
      { words: 'Build my game', badge: 'not enough space', arrow: false, ready: false, name: 'Build my game (not enough space)' });
    await p.screenshot('options-short');
    await p.click('#build-go');
    assert.equal(await p.screen(), 'options');
    await p.run("spaceFree = { free: 500 * 1024 * 1024 * 1024, drive: '/' }; renderSummary();");
    assert.equal((await p.button('build-go')).ready, true);
  });

  test('the saves radios', async () => {
    const checked = () => p.run(`return [...document.querySelectorAll('[data-saves]')].map((b) => b.getAttribute('aria-checked'));`);
    assert.deepEqual(await checked(), ['true', 'false']);
    assert.equal(await p.run("return document.querySelector('[data-saves=\"appdata\"] b').textContent"), 'In your home folder');
    await p.click('[data-saves="appdata"]');
    assert.deepEqual(await checked(), ['false', 'true']);
    assert.equal(await p.run('return flow.options.saves'), 'appdata');
    await p.screenshot('options');
    await p.click('[data-saves="install"]');
  });

  test('the system override switches words and folder names at once, and back', async () => {
    const before = (await summary(p)).install;
    await p.click('#os-override');
    assert.equal(await p.text('os-line-text'), 'System: Windows · set by you');
    assert.equal(await p.text('os-override'), 'Use detected');
    assert.equal(await p.run("return document.getElementById('os-override').title"), 'Back to Linux, the detected system');
    assert.equal(await p.run("return localStorage.getItem('qor-os-override')"), 'windows');
    assert.equal((await summary(p)).install, path.join(root, 'games') + '\\QOR Zarore');
    assert.equal((await switches(p))[4].title, 'Start menu entry');
    assert.equal(await p.run("return document.querySelector('[data-saves=\"appdata\"] b').textContent"), 'In AppData');
    await p.click('#os-override');
    assert.equal(await p.text('os-line-text'), 'System: Linux · detected');
    assert.equal(await p.text('os-override'), 'Override');
    assert.equal(await p.run("return document.getElementById('os-override').title"), 'Use Windows folder names instead');
    assert.equal(await p.run("return localStorage.getItem('qor-os-override')"), null);
    assert.equal((await summary(p)).install, before);
  });

  test('Back returns to the check', async () => {
    await p.click('#options-back');
    await p.waitScreen('check');
  });
});

test('a rebuild keeps, refuses or asks about a new install folder', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'QOR Zarore');
  const other = path.join(root, `other ${INJECTED}`);
  for (const dir of [install, path.join(install, 'New'), other]) fs.mkdirSync(dir, { recursive: true });
  builtInstall(install);
  const stateJson = {
    install, mode: 'folders', paths: { exefs: '/x/exefs', romfs: '/x/romfs' }, saves: 'appdata',
    fsr: false, dlss: false, freeUp: true, desktop: false, startMenu: true,
  };
  try {
    await withPage({ stateJson, picks: [[root], [path.join(install, 'New')], [other], [other]] }, async (p) => {
      await p.waitScreen('ready');
      await p.run('openRebuildOptions();');
      await p.waitScreen('options');
      const chosen = await p.run('return { mode: flow.mode, chosen: flow.chosen.folders, options: flow.options, optionsFromPlay: flow.optionsFromPlay };');
      assert.equal(chosen.mode, 'folders');
      assert.deepEqual(chosen.chosen, { exefs: '/x/exefs', romfs: '/x/romfs' });
      assert.deepEqual([chosen.options.install, chosen.options.saves, chosen.options.fsr, chosen.options.freeUp,
        chosen.options.desktop, chosen.options.startMenu], [install, 'appdata', false, true, false, true]);
      assert.equal(chosen.optionsFromPlay, true);

      // The parent folder gives the install folder itself: kept, no question.
      await p.click('#install-change');
      await sleep(500);
      assert.equal(await p.value('install-dir'), install);
      assert.equal(await p.run('return !!document.querySelector("dialog[open]")'), false);

      await p.click('#install-change');
      await p.waitFor(() => p.dialogOpen('popup'), 'the refusal');
      assert.equal(await p.text('popup-title'), 'Choose another folder');
      assert.equal(await p.text('popup-text'), 'That is inside your game folder. Deleting the old copy would delete the new one too.');
      await p.click('#popup-ok');
      assert.equal(await p.value('install-dir'), install);

      await p.click('#install-change');
      await p.waitFor(() => p.dialogOpen('newfolder-dlg'), 'the new-folder popup');
      const next = path.join(other, 'QOR Zarore');
      assert.match(await p.text('newfolder-text'), new RegExp(
        `^The game is built again in ${escape(next)}\\. The old copy stays in ${escape(install)} and keeps taking up \\d+(\\.\\d)? [GM]B: delete that folder yourself when the new one works\\.$`));
      assert.equal(await p.text('newfolder-saves'),
        'Your screenshots and mods are in the old folder. Copy them across before you delete it. Your saves are safe in your home folder.');
      assert.equal(await p.injected(), 0);
      await p.screenshot('options-new-folder');
      await p.click('#newfolder-no');
      assert.equal(await p.value('install-dir'), install);

      await p.click('#install-change');
      await p.waitFor(() => p.dialogOpen('newfolder-dlg'), 'the new-folder popup again');
      await p.click('#newfolder-yes');
      await p.waitFor(async () => (await p.value('install-dir')) === next, 'the new folder');

      await p.click('#options-back');
      await p.waitScreen('settings');
      assert.equal(await p.run('return flow.optionsFromPlay'), false);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
