// The page's frame in the real window: first start, the welcome popup and its
// memory across restarts, Help, the screen rule during a build, the system word.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openPage, sleep, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS };

describe('first start', LIMIT, () => {
  let p;
  before(async () => {
    p = await openPage();
  });
  after(() => p && p.stop());

  test('Home under the welcome popup, Enter focused, no focus ring', async () => {
    await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
    assert.equal(await p.screen(), 'home');
    assert.equal(await p.shown('steps-bar'), false);
    assert.equal(await p.run('return document.activeElement.id'), 'welcome-close');
    assert.equal(await p.run("return document.body.classList.contains('pointer')"), true);
    assert.equal(await p.run("return document.querySelectorAll('#welcome-features li').length"), 8);
    await p.waitFor(async () => /^Launcher \d+\.\d+\.\d+/.test(await p.text('launcher-version')), 'the version');
    assert.equal(await p.text('game-version'), 'QOR Zarore · not built yet');
    await p.screenshot('welcome');

    await p.click('#welcome-close');
    await p.waitFor(async () => !(await p.dialogOpen('welcome')), 'the popup to close');
    assert.equal(await p.run("return document.querySelectorAll('#hero .hero-pic.on').length"), 1);
    await p.screenshot('home');
  });

  test('a key press brings the focus ring back, a pointer press hides it', async () => {
    await p.key('\uE004');
    assert.equal(await p.run("return document.body.classList.contains('pointer')"), false);
    await p.click('.home-side h1');
    assert.equal(await p.run("return document.body.classList.contains('pointer')"), true);
  });

  test('the slideshow: dots pick a picture, it moves on every 6 s, not under the pointer', async () => {
    const slide = () => p.run(`return [
      [...document.querySelectorAll('#hero .hero-pic')].findIndex((i) => i.classList.contains('on')),
      [...document.querySelectorAll('#hero .hero-dot')].findIndex((d) => d.getAttribute('aria-current') === 'true'),
      document.getElementById('hero-cap').textContent];`);
    const pointTo = async (css) =>
      p.app.driver.actions().move({ origin: await p.app.driver.findElement({ css }) }).perform();
    // What the click showed, noted as it happened: on a loaded machine the
    // next picture may come before the test gets to look.
    await p.run(`document.querySelector('#hero .hero-dots').addEventListener('click', () => {
      window.__clicked = [slideAt, document.getElementById('hero-cap').textContent]; }, { once: true });`);
    await p.click('#hero .hero-dot:nth-child(3)');
    assert.deepEqual(await p.run('return window.__clicked;'), [2, 'DLSS, FSR and frame generation']);
    await pointTo('.home-side h1');
    const next = await p.waitFor(async () => {
      const now = await slide();
      return now[0] !== 2 && now;
    }, 'the next picture');
    assert.deepEqual(next, [0, 0, 'Up to 4K, with TAA or SMAA']);
    await pointTo('#hero');
    const held = await slide();
    await sleep(6500);
    assert.deepEqual(await slide(), held);
  });

  test('Help opens from Game files in three columns and returns there; Logs waits for an install', async () => {
    await p.click('#start');
    await p.waitScreen('files');
    await p.click('#help-btn');
    await p.waitScreen('help');
    assert.equal(await p.shown('steps-bar'), false);
    assert.deepEqual(
      await p.run("return [...document.querySelectorAll('.help-col > h3:first-child')].map((h) => h.textContent)"),
      ['Keys and controller', 'Troubleshooting', 'Credits and licences']);
    assert.equal(await p.run("return document.getElementById('help-logs').disabled"), true);
    // The build folder's program has no licences folder beside it.
    assert.equal(await p.shown('help-licences'), false);
    await p.screenshot('help');
    await p.click('#help-btn');
    assert.equal(await p.screen(), 'help');
    await p.click('#help-back');
    await p.waitScreen('files');
  });

  test('while a build runs only the Build screen shows, and Help and Settings wait', async () => {
    const seen = await p.run(`
      show('files');
      flow.startBuild('first');
      syncTopBar();
      show('home');
      const refused = currentScreen();
      show('build');
      const bar = [...document.querySelectorAll('#steps-bar li')].map((li) => li.className);
      const help = document.getElementById('help-btn');
      const gear = document.getElementById('top-settings');
      const out = { refused, shown: currentScreen(), bar,
                    help: [help.disabled, help.title], gear: [gear.disabled, gear.title] };
      flow.endBuild(false);
      syncTopBar();
      show('ready');
      out.readyBarHidden = document.getElementById('steps-bar').hidden;
      out.after = [help.disabled, help.title, gear.disabled, gear.title];
      show('files');
      return out;`);
    assert.equal(seen.refused, 'files');
    assert.equal(seen.shown, 'build');
    assert.deepEqual(seen.bar, ['done', 'done', 'done', 'now', '']);
    assert.deepEqual(seen.help, [true, 'Help opens when the build ends']);
    assert.deepEqual(seen.gear, [true, 'Settings opens when the build ends']);
    assert.equal(seen.readyBarHidden, true);
    assert.deepEqual(seen.after, [false, 'Help', false, 'Settings']);
  });

  test('sizes for people', async () => {
    const GB = 1024 ** 3;
    const MB = 1024 ** 2;
    for (const [bytes, words] of [
      [0, '0.1 MB'], [5 * MB, '5.0 MB'], [20 * MB, '20 MB'], [1.5 * GB, '1.5 GB'], [150 * GB, '150 GB'],
    ]) {
      assert.equal(await p.run('return gb(arguments[0])', bytes), words, `${bytes} bytes`);
    }
  });

  test('the built version in the status bar, cut before its note, as text', async () => {
    for (const [info, words] of [
      [{ version: 'QOR Zarore 2.2.0 (build 7f3a)' }, 'QOR Zarore 2.2.0'],
      [{ version: 'QOR Zarore 2.2.0' }, 'QOR Zarore 2.2.0'],
      [{ version: '' }, 'QOR Zarore'],
      [null, 'QOR Zarore'],
      [{ version: '<b id="injected">2.2.0</b>' }, '<b id="injected">2.2.0</b>'],
    ]) {
      await p.run('setGameVersion(arguments[0])', info);
      assert.equal(await p.text('game-version'), words, JSON.stringify(info));
    }
    assert.equal(await p.injected(), 0);
  });
});

// The welcome popup is remembered only through its box and its Enter button.
for (const c of [
  { how: 'Enter with the box ticked', tick: true, escape: false, again: false },
  { how: 'Enter without the box', tick: false, escape: false, again: true },
  { how: 'Escape with the box ticked', tick: true, escape: true, again: true },
]) {
  test(`welcome closed by ${c.how}: shown at the next start is ${c.again}`, LIMIT, async () => {
    const data = tempDir();
    const env = { XDG_DATA_HOME: data };
    try {
      await withPage({ env }, async (p) => {
        await p.waitFor(() => p.dialogOpen('welcome'), 'the welcome popup');
        if (c.tick) await p.click('#welcome-hide');
        if (c.escape) await p.key('\uE00C');
        else await p.click('#welcome-close');
        await p.waitFor(async () => !(await p.dialogOpen('welcome')), 'the popup to close');
        // Time for the web view to write its storage out before the program is stopped.
        await sleep(2000);
      });
      await withPage({ env }, async (p) => {
        await p.startedUp();
        assert.equal(await p.dialogOpen('welcome'), c.again);
        assert.equal(await p.screen(), 'home');
      });
    } finally {
      fs.rmSync(data, { recursive: true, force: true });
    }
  });
}

test('a saved install opens without the welcome popup', LIMIT, async () => {
  const root = tempDir();
  const install = path.join(root, 'Tamberlin');
  fs.mkdirSync(path.join(install, 'game'), { recursive: true });
  fs.writeFileSync(path.join(install, 'game', 'qor.exe'), '');
  const stateJson = {
    install, mode: 'files', paths: {}, saves: 'install',
    fsr: true, dlss: false, freeUp: false, desktop: true, startMenu: false,
  };
  try {
    await withPage({ stateJson }, async (p) => {
      await p.startedUp();
      await p.waitScreen('ready');
      assert.equal(await p.dialogOpen('welcome'), false);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// The system word: the reported one unless a valid override is stored.
for (const c of [
  { os: 'linux', cases: [[null, true], ['windows', false], ['mac', true]] },
  { os: 'windows', cases: [[null, false], ['linux', true], ['mac', false]] },
]) {
  test(`reported system ${c.os}, with and without a stored override`, LIMIT, () =>
    withPage({ env: { QOR_LAUNCHER_OS: c.os } }, async (p) => {
      for (const [stored, linux] of c.cases) {
        await p.run(`
          if (arguments[0] === null) localStorage.removeItem('qor-os-override');
          else localStorage.setItem('qor-os-override', arguments[0]);
          location.reload();`, stored);
        await p.app.waitForPage();
        await p.startedUp();
        const seen = await p.run(`return [document.documentElement.classList.contains('os-linux'), flow.SAVES_PLACE];`);
        assert.deepEqual(seen, [linux, linux ? 'your home folder' : 'AppData'], `override ${stored}`);
      }
    }));
}
