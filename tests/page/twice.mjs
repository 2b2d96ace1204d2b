// Nothing a player does twice runs twice: each control that starts work is
// activated twice in the real window (a real double click through WebDriver's
// actions, or two activations in one tick) and its work runs once. A press
// meant for a screen or popup that has just gone reaches nothing behind it.
// The table's cases run from twice.test.mjs, twice_updates.test.mjs and
// twice_presses.test.mjs, one window each, split over files to keep each
// file's run short.
//
// WebKit under WebDriver sends no click for the second press of a double click
// that lands on another element than the first, so where the first click
// changes the view, the double click is made in the page: the first click on
// the control, the second (its detail 2, as a double click's second click has)
// on whatever stands at the same point once the first has been handled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import webdriver from 'selenium-webdriver';

import { pagePart } from './logic/load.mjs';
import { builtInstall, fakeBuilder, makeFolders, sleep, stepsLine, tempDir, withPage , gameZip } from './support.mjs';

const { By, Key } = webdriver;
const { DOUBLE_PRESS_MS } = pagePart('press_rules.js');
const LIMIT = { timeout: 180000, skip: process.env.QOR_FAKE_GAME ? false : 'QOR_FAKE_GAME is not set' };

// Long enough for a second activation to land, had it been let through.
const SETTLE_MS = 1500;

// A real double click on an element, through WebDriver's pointer actions.
async function doubleClick(p, selector) {
  const el = await p.app.driver.findElement(By.css(selector));
  await p.app.driver.actions({ async: true }).doubleClick(el).perform();
}

// WebKit's driver spends about 100 ms on each press of an action chain, and
// twice the pause between two: a pause of 100 ms makes presses about 200 ms
// apart, a player's quick double press, one of 50 ms 100 to 150 ms; without a
// pause, Enter twice comes about 60 ms apart.
const PAUSE_MS = 100;
const SHORT_PAUSE_MS = 50;

// The presses the page sees from now on (a key or a pointer going down): when,
// and on which control. A pointer press on a control that is off reaches nothing.
const notePresses = (p) =>
  p.run(`if (!window.__presses) {
    const note = (el) => window.__presses.push([performance.now(), (el && el.closest && el.closest('button') || {}).id || '']);
    window.addEventListener('mousedown', (e) => note(e.target), true);
    window.addEventListener('keydown', (e) => e.key === 'Enter' && note(document.activeElement), true);
  }
  window.__presses = [];`);

// Enter pressed quickly on the control given the focus: how many times, and
// the pause between two.
const ENTERS = {
  'Enter twice': [2, 0],
  'Enter twice, a pause between': [2, PAUSE_MS],
  'Enter twice, a short pause between': [2, SHORT_PAUSE_MS],
  'Enter three times, a short pause between': [3, SHORT_PAUSE_MS],
};

// Real presses of a control as a player's quick presses make them, through
// WebDriver's actions: 'double click' (the pointer's own), 'two clicks' with a
// pause between, or Enter (ENTERS). The player has seen the control before the
// first press. Answers how the page saw them: {gap, on}, the most ms between
// two of them and the id of the control the last one landed on, both null
// when the last reached nothing.
async function quickPresses(p, how, id) {
  await p.settled(`#${id}`);
  await notePresses(p);
  const driver = p.app.driver;
  const el = await driver.findElement(By.id(id));
  const actions = driver.actions({ async: true });
  let count = 2;
  if (how === 'double click') await actions.doubleClick(el).perform();
  else if (how === 'two clicks') await actions.click(el).pause(PAUSE_MS).click(el).perform();
  else {
    await p.run('document.getElementById(arguments[0]).focus();', id);
    const [times, pause] = ENTERS[how];
    count = times;
    let chain = actions.sendKeys(Key.ENTER);
    for (let i = 1; i < times; i += 1) chain = chain.pause(pause).sendKeys(Key.ENTER);
    await chain.perform();
  }
  const presses = await p.run('return window.__presses;');
  if (presses.length < count) return { gap: null, on: null };
  const gaps = presses.slice(1, count).map(([at], i) => at - presses[i][0]);
  return { gap: Math.round(Math.max(...gaps)), on: presses[count - 1][1] };
}

// Runs `round` (its set-up, then quickPresses) until the page saw quick
// presses: each within the time of a double press of the one before, and the
// last on `lands` when that is given. On a busy machine WebDriver's presses
// can come further apart; such a round shows nothing and runs again. Answers
// the words for the presses made.
async function doublePress(what, round, lands = null) {
  let seen;
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    seen = await round();
    if (seen.gap !== null && seen.gap < DOUBLE_PRESS_MS && (!lands || seen.on === lands)) {
      return `${what}, ${seen.gap} ms apart, the last on ${seen.on}`;
    }
  }
  return assert.fail(`${what}: no quick presses in five tries (the last ${seen.gap} ms apart, the last on "${seen.on}")`);
}

// A double click made in the page, both clicks in one tick at the control's
// centre, once the player has seen the control.
const doubleClickHere = async (p, id) => {
  await p.settled(`#${id}`);
  return p.run(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const press = (detail) => {
      const target = document.elementFromPoint(x, y);
      for (const type of ['mousedown', 'mouseup', 'click']) {
        target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, composed: true, view: window,
          detail, clientX: x, clientY: y, button: 0 }));
      }
      return target.id || target.tagName;
    };
    return [press(1), press(2)];`, id);
};

// Two activations in one tick, as two quick presses deliver them, once the
// player has seen the control.
const clickTwice = async (p, id) => {
  await p.settled(`#${id}`);
  return p.run('const b = document.getElementById(arguments[0]); b.click(); b.click();', id);
};

// Every command the page sends from now on is counted.
const countCommands = (p) =>
  p.run(`if (!window.__asked) {
    window.__asked = [];
    const real = ask;
    ask = (cmd, args) => { window.__asked.push(cmd); return real(cmd, args); };
  }`);
const asked = (p, cmd) => p.run('return window.__asked.filter((c) => c === arguments[0]).length;', cmd);

// The titles of the popups open now.
const openPopups = (p) => p.run("return [...document.querySelectorAll('dialog[open] h2')].map((h) => h.textContent);");

const stateOf = (install, more = {}) => ({
  install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
  desktop: false, startMenu: false, originalsOffered: true, ...more,
});

// A built install (the fake game answers 1.2.0) with its own root folder; the
// body gets the page and the folders, and the root goes afterwards.
async function withInstall({ state = {}, feed, picks, build, before }, body) {
  const root = tempDir('qor-twice-');
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install, process.env.QOR_FAKE_GAME);
  const builder = fakeBuilder(root, { build: build || [] });
  const extra = before ? before(root, install) : {};
  const feedFile = path.join(root, 'feed.json');
  fs.writeFileSync(feedFile, JSON.stringify(feed ? feed(root, extra) : []));
  try {
    await withPage({
      stateJson: stateOf(install, typeof state === 'function' ? state(extra) : state), resources: builder.resources, picks,
      env: { ...builder.env, QOR_UPDATE_FEED: feedFile, QOR_REPORT_OPEN: '0' },
    }, (p) => body(p, { root, install, ...extra }));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// The table: each case names what is activated twice and runs it in its own window.
export const CASES = [
  {
    name: "a double click on Check's Continue opens Options and builds nothing",
    limit: { timeout: 120000 },
    async run() {
      const root = tempDir('qor-twice-');
      const dirs = makeFolders(root);
      const install = path.join(root, 'Games', 'QOR Zarore');
      const builder = fakeBuilder(root, { build: [stepsLine([{ id: 'prep', label: 'Preparing', seconds: 2, parts: {} }]), { sleep: 60 }] });
      try {
        await withPage({
          ...builder,
          env: { ...builder.env, QOR_LAUNCHER_SCREEN: 'check',
            QOR_LAUNCHER_PATHS: `folders;exefs=${dirs.exefs};romfs=${dirs.romfs};install=${install}` },
        }, async (p) => {
          await p.waitScreen('check');
          await p.waitFor(async () => (await p.button('continue')).ready, 'the check to pass', 30000);
          await countCommands(p);
          await doubleClickHere(p, 'continue');
          await p.waitFor(async () => ['options', 'build'].includes(await p.screen()), 'the next screen');
          await sleep(SETTLE_MS);
          assert.equal(await p.screen(), 'options', 'the second click does not press Build my game');
          assert.equal(await asked(p, 'start_build'), 0);
          assert.equal(await asked(p, 'check_updates'), 0, 'no first build began');
        });
      } finally {
        fs.rmSync(root, { recursive: true, force: true });
      }
    },
  },
  {
    name: "double clicks on the originals offer's Delete and the popup's Delete delete once and show no error",
    async run() {
      const before = (root) => {
        const exefs = path.join(root, 'dump', 'exefs');
        const romfs = path.join(root, 'dump', 'romfs');
        fs.mkdirSync(exefs, { recursive: true });
        fs.mkdirSync(path.join(romfs, 'data'), { recursive: true });
        fs.writeFileSync(path.join(exefs, 'main'), 'm'.repeat(1000));
        fs.writeFileSync(path.join(romfs, 'data', 'game.arc'), 'r'.repeat(1000));
        return { exefs, romfs };
      };
      await withInstall({ before, state: ({ exefs, romfs }) => ({ paths: { exefs, romfs }, originalsOffered: false }) },
        async (p, { exefs }) => {
          await p.waitScreen('ready');
          await p.waitFor(() => p.shown('offer'), 'the originals offer');
          await countCommands(p);
          // The offer's Delete, double-clicked: one popup, asked for once.
          await doubleClick(p, '#offer-delete');
          await p.waitFor(() => p.dialogOpen('originals-dlg'), 'the originals popup');
          await sleep(SETTLE_MS);
          await doubleClickHere(p, 'originals-yes');
          await p.waitFor(async () => !(await p.shown('offer')) || (await openPopups(p)).length > 0, 'the offer answered');
          await sleep(SETTLE_MS);
          assert.equal(fs.existsSync(path.join(exefs, 'main')), false, 'the files are deleted');
          assert.equal(await asked(p, 'delete_originals'), 1);
          assert.equal(await asked(p, 'originals'), 1, 'the popup is not asked for again');
          assert.deepEqual(await openPopups(p), [], 'no "Something went wrong", no popup again');
        });
    },
  },
  ...[['report-alt', 'Save only'], ['report-go', 'Send to GitHub']].map(([id, words]) => ({
    name: `a double click on the report's ${words} saves one zip`,
    async run() {
      await withInstall({}, async (p, { install }) => {
        await p.waitScreen('ready');
        await p.click('#help-btn');
        await p.click('#help-report');
        await p.click('#report-go');
        await p.waitFor(async () => (await p.text(id)) === words, `the ${words} button`);
        await countCommands(p);
        await doubleClickHere(p, id);
        await p.waitFor(() => p.run("return !document.getElementById('report-p3').hidden"), 'the report saved', 30000);
        await sleep(SETTLE_MS);
        const zips = fs.readdirSync(path.join(install, 'reports')).filter((n) => n.endsWith('.zip'));
        assert.equal(zips.length, 1, `one zip: ${zips}`);
        assert.equal(await asked(p, 'save_report'), 1);
        assert.equal(await asked(p, 'open_report_github'), 0, 'the form is not opened again');
        assert.equal(await p.dialogOpen('report-dlg'), true, 'page 3 stays: the second click is not its Done');
        assert.equal(await p.text('report-alt'), id === 'report-alt' ? 'Open GitHub' : 'Open GitHub again');
      });
    },
  })),
  {
    name: 'Escape during a game download, then Check now: the same update shows busy and downloads once',
    async run() {
      let fifo = null;
      const feed = (root) => {
        const zip = gameZip(path.join(root, 'files', 'game.zip'), '1.3.0');
        const bytes = fs.readFileSync(zip);
        fifo = { file: path.join(root, 'files', 'slow.zip'), bytes };
        execFileSync('mkfifo', [fifo.file]);
        return [{ tag_name: 'v1.3.0', body: 'Game code 1.3.0', assets: [{
          name: 'qorrecomp-game-1.3.0.zip', digest: `sha256:${crypto.createHash('sha256').update(bytes).digest('hex')}`,
          browser_download_url: `file://${fifo.file}`, size: bytes.length }] }];
      };
      // The download reads the pipe until this writes the zip and closes it.
      const finishDownload = () => {
        const fd = fs.openSync(fifo.file, 'r+');
        fs.writeSync(fd, fifo.bytes);
        fs.closeSync(fd);
      };
      await withInstall({ feed }, async (p, { install }) => {
        await p.waitScreen('ready');
        await p.waitFor(async () => (await p.run("return document.getElementById('update-dlg').dataset.offer")) === 'game 1.3.0'
          && p.dialogOpen('update-dlg'), 'the game offer', 30000);
        await countCommands(p);
        await p.click('#update-btn');
        await p.waitFor(async () => (await asked(p, 'download_game_update')) === 1, 'the download');
        await p.key('\uE00C'); // Escape
        await p.waitFor(async () => !(await p.dialogOpen('update-dlg')), 'the popup closed');
        await p.click('#top-settings');
        await p.waitScreen('settings');
        await p.run('settingsPage(2);');
        await p.click('#set-check');
        await p.waitFor(() => p.dialogOpen('update-dlg'), 'the same offer again', 30000);
        const shown = await p.run(`const b = document.getElementById('update-btn');
          return { disabled: b.disabled, words: b.textContent };`);
        await clickTwice(p, 'update-btn');
        await sleep(SETTLE_MS);
        const downloads = await asked(p, 'download_game_update');
        finishDownload();
        assert.equal(downloads, 1, 'one download of 1.3.0');
        assert.deepEqual(shown, { disabled: true, words: 'Downloading…' }, 'the offer shows its download running');
        await p.waitFor(async () => (await p.run("return document.getElementById('update-dlg').dataset.offer")) === 'rebuild 1.3.0',
          'the rebuild question once the download is done', 30000);
        assert.equal(fs.existsSync(path.join(install, 'builder', 'game', '1.3.0', 'release.toml')), true);
      });
    },
  },
  {
    name: "two activations of the update popup's Rebuild start one build",
    async run() {
      const before = (root, install) => {
        // Downloaded game code waiting for its rebuild: the fake builder's sources as release 1.3.0.
        const code = path.join(install, 'builder', 'game', '1.3.0');
        fs.cpSync(path.join(root, 'builder', 'src'), code, { recursive: true });
        fs.writeFileSync(path.join(code, 'release.toml'), 'version = "1.3.0"\n');
        return {};
      };
      const build = [stepsLine([{ id: 'prep', label: 'Preparing', seconds: 2, parts: {} }]), { out: '@step prep start' }, { sleep: 60 }];
      await withInstall({ before, build }, async (p) => {
        await p.waitScreen('ready');
        await p.waitFor(async () => (await p.run("return document.getElementById('update-dlg').dataset.offer")) === 'rebuild 1.3.0'
          && p.dialogOpen('update-dlg'), 'the rebuild offer', 30000);
        await countCommands(p);
        await clickTwice(p, 'update-btn');
        await p.waitScreen('build');
        await p.waitFor(async () => (await asked(p, 'start_build')) > 0, 'the build started', 30000);
        await sleep(SETTLE_MS);
        assert.equal(await asked(p, 'start_build'), 1);
        assert.deepEqual([await p.text('build-title'), await p.text('build-lead')],
          ['Updating your game', 'Your saves stay as they are. You can minimise this window.'], 'the build runs, not a refusal');
        assert.equal(await p.shown('build-cancel'), true);
      });
    },
  },
  {
    name: 'a double click on Change opens the folder picker once',
    limit: { timeout: 120000 },
    async run() {
      const root = tempDir('qor-twice-');
      const [first, second] = [path.join(root, 'first'), path.join(root, 'second')];
      try {
        await withPage({ picks: [[first], [second]] }, async (p) => {
          await p.startedUp();
          await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close(); show('options'); loadOptions();`);
          await p.waitScreen('options');
          const before = await p.value('install-dir');
          await doubleClick(p, '#install-change');
          await p.waitFor(async () => (await p.value('install-dir')) !== before, 'a folder chosen');
          await sleep(SETTLE_MS);
          assert.equal(await p.value('install-dir'), path.join(first, 'QOR Zarore'), 'the second answer was never asked for');
        });
      } finally {
        fs.rmSync(root, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'a double press on Play starts one copy of the game; Play waits until it has ended',
    async run() {
      // Each copy notes its start and runs until its own end file is there.
      const before = (root, install) => ({ root, conf: path.join(install, 'work', 'build', 'fake_game.conf'),
        starts: path.join(root, 'starts.txt') });
      const started = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
      await withInstall({ before, state: { onPlay: 'keep' } }, async (p, { root, conf, starts }) => {
        const ends = [];
        // The player closes every copy started so far.
        const endAll = () => ends.forEach((end) => fs.writeFileSync(end, ''));
        const playFree = (what) => p.waitFor(() => p.run("return !document.getElementById('play').disabled"), what);
        await p.waitScreen('ready');
        try {
          for (const how of ['two clicks', 'Enter twice', 'Enter twice, a pause between', 'double click']) {
            endAll();
            await playFree(`Play to take a press (${how})`);
            ends.push(path.join(root, `end-${ends.length}`));
            fs.writeFileSync(conf, `starts=${starts}\nuntil=${ends.at(-1)}\n`);
            const startsBefore = started(starts).length;
            // The second press lands on Play or, once Play is off, on nothing.
            const seen = await quickPresses(p, how, 'play');
            const pressed = seen.gap === null ? how : `${how}, ${seen.gap} ms apart, the second on ${seen.on || 'nothing'}`;
            await p.waitFor(() => started(starts).length > startsBefore, `the game started (${pressed})`);
            await sleep(SETTLE_MS);
            assert.equal(started(starts).length - startsBefore, 1, `${pressed}: one copy of the game runs`);
            assert.deepEqual(await p.run(`const b = document.getElementById('play');
              return [b.disabled, b.getAttribute('aria-busy')];`), [true, 'true'], `${pressed}: Play waits for the game`);
            if (how === 'two clicks') await p.screenshot('twice-play-running');
          }
          endAll();
          await playFree('Play once the game has ended');
          await p.screenshot('twice-play-ended');
        } finally {
          endAll();
        }
      });
    },
  },
  {
    name: "presses on the bug report dialog's buttons that a press has just changed are dropped",
    async run() {
      // [the press, the page it starts on, the control, how, the page after, zips saved, GitHub opened]
      const presses = [
        ['Enter twice on Next', 1, 'report-go', 'Enter twice', 2, 0, 0],
        ['Enter twice on Next, a pause between', 1, 'report-go', 'Enter twice, a pause between', 2, 0, 0],
        ['Enter three times on Next', 1, 'report-go', 'Enter three times, a short pause between', 2, 0, 0],
        ['two clicks on Next', 1, 'report-go', 'two clicks', 2, 0, 0],
        ['Enter twice on Back', 2, 'report-back', 'Enter twice, a pause between', 1, 0, 0],
        ['Enter twice on Save only', 2, 'report-alt', 'Enter twice, a pause between', 3, 1, 0],
        ['Enter twice on Send to GitHub', 2, 'report-go', 'Enter twice, a pause between', 3, 1, 1],
      ];
      const shownPage = (p) => p.run("return [1, 2, 3].find((n) => !document.getElementById('report-p' + n).hidden);");
      await withInstall({}, async (p, { install }) => {
        await p.waitScreen('ready');
        const zips = () => (fs.existsSync(path.join(install, 'reports')) ? fs.readdirSync(path.join(install, 'reports')) : [])
          .filter((n) => n.endsWith('.zip')).length;
        await countCommands(p);
        for (const [what, from, id, how, to, saved, sent] of presses) {
          let before;
          const pressed = await doublePress(what, async () => {
            await p.run("const d = document.getElementById('report-dlg'); if (d.open) d.close();");
            if (!(await p.run("return onScreen('help')"))) await p.click('#help-btn');
            await p.click('#help-report');
            if (from === 2) await p.click('#report-go');
            await p.waitFor(async () => (await shownPage(p)) === from, `${what}: page ${from}`);
            before = { zips: zips(), saves: await asked(p, 'save_report'), github: await asked(p, 'open_report_github') };
            return quickPresses(p, how, id);
          });
          await p.waitFor(async () => (await shownPage(p)) === to, `${pressed}: page ${to}`, 30000);
          await sleep(SETTLE_MS);
          assert.equal(await p.dialogOpen('report-dlg'), true, `${pressed}: the dialog stays`);
          assert.equal(await shownPage(p), to, `${pressed}: the page the first press shows`);
          assert.equal(zips() - before.zips, saved, `${pressed}: zips saved`);
          assert.equal(await asked(p, 'save_report') - before.saves, saved, `${pressed}: saves asked`);
          assert.equal(await asked(p, 'open_report_github') - before.github, 0, `${pressed}: GitHub is not opened again`);
          if (to === 3) assert.equal(await p.text('report-alt'), sent ? 'Open GitHub again' : 'Open GitHub', pressed);
          if (what === 'Enter twice on Next') await p.screenshot('twice-report-attachments');
        }
      });
    },
  },
  {
    name: 'Enter twice on Send to GitHub when the save fails leaves the error popup open',
    async run() {
      // A file where the reports folder goes: the save fails at once.
      const before = (root, install) => {
        fs.writeFileSync(path.join(install, 'reports'), 'not a folder\n');
        return {};
      };
      await withInstall({ before }, async (p) => {
        await p.waitScreen('ready');
        await countCommands(p);
        // The second press lands on the error popup's OK, which has the focus.
        const pressed = await doublePress('Enter twice on Send to GitHub', async () => {
          await p.run("const d = document.getElementById('popup'); if (d.open) d.close();");
          if (!(await p.run("return onScreen('help')"))) await p.click('#help-btn');
          await p.click('#help-report');
          await p.click('#report-go');
          await p.waitFor(async () => (await p.text('report-go')) === 'Send to GitHub', 'the Send to GitHub button');
          return quickPresses(p, 'Enter twice, a short pause between', 'report-go');
        }, 'popup-ok');
        await sleep(SETTLE_MS);
        assert.deepEqual(await openPopups(p), ['Something went wrong'], `${pressed}: the error popup stays open`);
        assert.equal(await p.run("return document.activeElement.id"), 'popup-ok', `${pressed}: its OK keeps the focus`);
        await p.screenshot('twice-report-save-failed');
        await p.click('#popup-ok');
        await p.waitFor(async () => (await openPopups(p)).length === 0, 'OK closes the popup once it has been seen');
      });
    },
  },
  {
    name: "Enter twice on the update popup's Later puts off one offer and takes none",
    async run() {
      // Two offers in a row; the game's file is not there, so that an update
      // taken by a try whose presses came too far apart changes nothing.
      const feed = (root) => [
        { tag_name: 'launcher-v1.7.0', html_url: 'https://github.com/qor-zarore/qor-zarore-launcher/releases/tag/launcher-v1.7.0',
          body: 'A faster launcher.', assets: [] },
        { tag_name: 'v1.3.0', body: 'Game code 1.3.0', assets: [{ name: 'qorrecomp-game-1.3.0.zip',
          digest: `sha256:${'ab'.repeat(32)}`, browser_download_url: `file://${path.join(root, 'missing.zip')}`, size: 1000 }] },
      ];
      const offer = (p) => p.run("const d = document.getElementById('update-dlg'); return d.open ? d.dataset.offer : null;");
      await withInstall({ feed }, async (p) => {
        // The second press lands on the next offer's Update, which the popup focuses.
        let tries = 0;
        const pressed = await doublePress('Enter twice', async () => {
          if (tries++ > 0) {
            // A page of its own for the try again: nothing put off yet.
            await p.run('window.__tried = true; location.reload();');
            await p.waitFor(() => p.run('return !window.__tried;'), 'the page again');
          }
          await p.waitScreen('ready');
          await p.waitFor(async () => (await offer(p)) === 'launcher 1.7.0', 'the launcher offer', 30000);
          await countCommands(p);
          return quickPresses(p, 'Enter twice, a pause between', 'update-later');
        }, 'update-btn');
        await p.waitFor(async () => (await offer(p)) !== 'launcher 1.7.0', `${pressed}: the next offer`, 30000);
        await sleep(SETTLE_MS);
        assert.equal(await offer(p), 'game 1.3.0', `${pressed}: the next offer stays open`);
        assert.equal(await asked(p, 'download_game_update'), 0, `${pressed}: nothing is downloaded`);
        assert.equal(await p.text('update-btn'), 'Update');
        assert.equal(await p.run('return flow.isPutOff("game 1.3.0")'), false, 'the game offer is not put off');
        await p.screenshot('twice-later');
      });
    },
  },
];

// The cases, each with its time limit.
export const casesOf = (names) => CASES.filter((c) => names.some((n) => c.name.includes(n))).map((c) => [c.name, c.limit || LIMIT, c.run]);
