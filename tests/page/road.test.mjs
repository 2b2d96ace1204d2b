// The page's main road in the real window, as a player takes it: first start,
// Get started, Game files, Check, Options (a new install folder through the
// picker), Build with the fake builder, Ready, Play with the fake game (the
// window hidden while it runs, play time counted, its screenshot shown), then
// a crash that offers a report. A screenshot of each screen in test-artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  builtInstall, fakeBuilder, makeFolders, mountSpace, ROOM_BYTES, say, sleep, stepsLine, tempDir, TEST_LIMIT_MS, unmountSpace,
  withPage, writePng,
} from './support.mjs';

const fakeGame = process.env.QOR_FAKE_GAME;

const STEPS = [
  { id: 'prep', label: 'Preparing', seconds: 3, parts: {} },
  { id: 'copy', label: 'Copying the game files', seconds: 10, parts: { copy: [0, 1, 'Copying', 'bytes+files'] } },
  { id: 'compile', label: 'Compiling the game', seconds: 30, parts: { compile: [0, 1, 'Compiling', 'files'] } },
];

// The builder waits at each of these files so the test sees the build move.
function builderRuns(root) {
  const go = (n) => ({ wait_for: path.join(root, `go${n}`) });
  const build = [
    stepsLine(STEPS), say('@step prep start'), say('getting ready'), say('@step prep done'),
    say('@step copy start'), say('@progress copy 1048576 4194304 10/40'), go(1),
    say('@progress copy 4194304 4194304 40/40'), say('@step copy done'),
    say('@step compile start'), say('@file count 3'),
    say('@file start a src/game/a.cpp 2 a.cpp'), say('@file start b src/game/b.cpp 2 b.cpp'), say('@progress compile 1 3'), go(2),
    say('@file done a'), say('@file done b'), say('@progress compile 3 3'), say('@step compile done'), { exe: true },
  ];
  return { build };
}

const text = (p, id) => p.text(id);
const pct = async (p) => Number.parseInt(await text(p, 'build-pct'), 10);

test('from the first start to a crash of the built game', { timeout: TEST_LIMIT_MS, skip: fakeGame ? false : 'QOR_FAKE_GAME is not set' }, async (t) => {
  const root = tempDir();
  const dirs = makeFolders(root);
  // The build goes to a drive with room for it, whatever the temp folder's.
  const games = path.join(root, 'games');
  const noRoom = mountSpace(games, ROOM_BYTES);
  const install = path.join(games, 'QOR Zarore');
  const builder = fakeBuilder(root, builderRuns(root));
  try {
    if (noRoom) return t.skip(noRoom);
    await withPage({ ...builder, picks: [[dirs.exefs], [dirs.romfs], [games]] }, async (p) => {
      // First start: Home under the welcome popup.
      await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
      await p.click('#welcome-close');
      await p.screenshot('road-1-home');

      // Game files, then the check.
      await p.click('#start');
      await p.waitScreen('files');
      await p.click('#modes [data-mode="folders"]');
      await p.click('#fields .field:nth-child(1) .browse');
      await p.waitFor(async () => (await p.value('f-exefs')) === dirs.exefs, 'the ExeFS folder');
      await p.click('#fields .field:nth-child(2) .browse');
      await p.waitFor(async () => (await p.value('f-romfs')) === dirs.romfs, 'the RomFS folder');
      await p.screenshot('road-2-files');
      await p.click('#check');
      await p.waitScreen('check');
      await p.waitFor(async () => (await p.button('continue')).ready, 'a clean check');
      await p.screenshot('road-3-check');

      // Options: the install folder through the picker.
      await p.click('#continue');
      await p.waitScreen('options');
      await p.click('#install-change');
      await p.waitFor(async () => (await p.value('install-dir')) === install, 'the new install folder');
      await p.waitFor(async () => (await text(p, 'space-line')).includes(' free on '), 'the free space');
      await p.screenshot('road-4-options');

      // Build: steps, bar, files panel and log move; the bar never goes back.
      await p.click('#build-go');
      await p.waitScreen('build');
      const seen = [];
      await p.waitFor(async () => (await text(p, 'build-now')).startsWith('Copying · '), 'the copy');
      seen.push(await pct(p));
      assert.equal(await text(p, 'build-now'), 'Copying · 10 of 40 files');
      fs.writeFileSync(path.join(root, 'go1'), '');
      await p.waitFor(() => p.shown('files-now'), 'the files panel');
      await p.waitFor(async () => (await p.run("return document.querySelectorAll('#files-slots .file-row:not(.empty)').length")) === 2, 'two files compiling');
      seen.push(await pct(p));
      await p.click('#log-toggle');
      assert.ok((await text(p, 'build-log')).includes('getting ready\n'));
      await p.click('#log-toggle');
      await p.screenshot('road-5-build');
      fs.writeFileSync(path.join(root, 'go2'), '');
      await p.waitFor(async () => (await text(p, 'build-title')) === 'Your game is ready', 'the end of the build');
      seen.push(await pct(p));
      assert.deepEqual(seen, [...seen].sort((a, b) => a - b), `the bar went back: ${seen}`);
      assert.equal(seen.at(-1), 100);
      await p.screenshot('road-6-built');

      // The built game is the stand-in game, which drops a screenshot when played.
      const game = builtInstall(install, fakeGame);
      const picture = writePng(path.join(root, 'picture.png'), 320, 180, [230, 180, 60]);
      fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), `seconds=3\nshot=${picture}\n`);

      // Ready: the version in the status bar and the icon.
      await p.click('#build-next');
      await p.waitScreen('ready');
      await p.waitFor(async () => (await text(p, 'game-version')) === 'QOR Zarore 1.2.0', 'the version in the status bar');
      assert.equal(await text(p, 'built-text'), 'Built and checked · 1.2.0');
      await p.waitFor(() => p.run("const i = document.getElementById('game-icon'); return !i.hidden && i.complete && i.naturalWidth > 0"), 'the icon');
      assert.deepEqual([await text(p, 'stat-last'), await text(p, 'stat-shots')], ['Never', '0']);
      await p.screenshot('road-7-ready');

      // Play: the window hides while the game runs and comes back after. The
      // page notes the hiding: the click may answer only once the window is back.
      await p.run("window.__seen = []; document.addEventListener('visibilitychange', () => window.__seen.push(document.visibilityState));");
      await p.click('#play');
      await p.app.waitFor(async () => (await p.run('return window.__seen;')).includes('hidden'), 'the window hidden');
      await p.app.waitFor(async () => (await p.app.visibility()) === 'visible', 'the window back');
      await p.waitFor(async () => (await text(p, 'stat-shots')) === '1', 'the screenshot counted');
      assert.equal(await text(p, 'stat-last'), 'Today');
      const facts = await p.app.invoke('install_info', { install });
      assert.ok(facts.ok.playSecs >= 2, `the play time counted: ${facts.ok.playSecs}`);
      await p.waitFor(() => p.run("const i = document.querySelector('#recent-grid img'); return !!i && i.complete && i.naturalWidth > 0"), 'the screenshot shown');
      assert.equal(await p.shown('no-shots'), false);
      await p.waitFor(() => p.run("return document.getElementById('band-img').classList.contains('shown')"), 'the band picture');
      await sleep(900);
      await p.screenshot('road-8-played');

      // A crash exit offers a report.
      fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), 'seconds=1\nexit=139\n');
      await p.click('#play');
      await p.waitFor(() => p.dialogOpen('crash-dlg'), 'the crash popup');
      assert.equal(await p.run('return crash.code'), 139);
      await p.screenshot('road-9-crash');
      await p.click('#crash-no');
      assert.equal(await p.dialogOpen('crash-dlg'), false);
    });
  } finally {
    unmountSpace(games);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
