// The bug report dialog in the real window: a report from Help and one after
// the fake game crashed, each saved as a zip holding the ticked attachments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { builtInstall, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS, skip: process.env.QOR_FAKE_GAME ? false : 'QOR_FAKE_GAME is not set' };
// GitHub's issue form is not opened from tests.
const NO_BROWSER = { QOR_REPORT_OPEN: '0' };

// The entries of a zip and the text of its report.txt, read by Python's zipfile.
function zipContents(file) {
  const out = execFileSync('python3', ['-c', `import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({"names": z.namelist(), "report": z.read("report.txt").decode()}))`, file]);
  return JSON.parse(out);
}

const dialog = (p) =>
  p.run(`const t = (id) => document.getElementById(id).textContent;
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    const pressed = (id) => [...document.querySelectorAll('#' + id + ' .pick[aria-pressed="true"]')].map((b) => b.textContent);
    return { open: document.getElementById('report-dlg').open, page: [1, 2, 3].find((n) => shown('report-p' + n)),
             title: document.getElementById('report-title').firstChild.textContent, step: t('report-step'),
             back: t('report-back'), alt: shown('report-alt') ? t('report-alt') : null, go: t('report-go'),
             kinds: pressed('report-kinds'), oftens: pressed('report-oftens'),
             ticks: ['report-log', 'report-save', 'report-build'].map((id) => document.getElementById(id).checked),
             logLabel: t('report-log-label'), zip: t('report-zip'), sent: t('report-sent'),
             focused: document.activeElement && document.activeElement.id };`);

// The dialog once the save has answered and page 3 shows.
const savedPage = (p) =>
  p.waitFor(async () => {
    const now = await dialog(p);
    return now.page === 3 ? now : null;
  }, 'the report saved');

// A pick clicked once the player has seen it.
const pick = async (p, group, word) => {
  await p.settled(`#${group} .pick`);
  return p.run(`[...document.querySelectorAll('#' + arguments[0] + ' .pick')].find((b) => b.textContent === arguments[1]).click();`,
    group, word);
};

function installWithLogs(root, fakeGame) {
  const install = path.join(root, 'QOR Zarore');
  const game = builtInstall(install, fakeGame);
  fs.mkdirSync(path.join(install, 'logs'), { recursive: true });
  fs.writeFileSync(path.join(install, 'logs', 'qor_earlier.log'), 'qor: QOR Zarore 1.2.0\nqor: window: Vulkan on Test Card (API 1.3)\nran fine\n');
  fs.writeFileSync(path.join(install, 'logs', 'build_last.log'), 'the build went well\n');
  fs.writeFileSync(path.join(install, 'settings.ini'), 'QOR_WINDOW=windowed\n');
  fs.mkdirSync(path.join(install, 'save'), { recursive: true });
  fs.writeFileSync(path.join(install, 'save', 'slot1.sav'), 'progress');
  return { install, game };
}

const stateOf = (install, more = {}) => ({
  install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
  desktop: false, startMenu: false, originalsOffered: true, ...more,
});

test('a report from Help: three pages, the picks, Save only, then GitHub', LIMIT, async () => {
  const root = tempDir('qor-report-');
  const { install } = installWithLogs(root);
  try {
    await withPage({ stateJson: stateOf(install), env: NO_BROWSER }, async (p) => {
      await p.waitScreen('ready');
      await p.click('#help-btn');
      await p.click('#help-report');
      let d = await dialog(p);
      assert.deepEqual([d.open, d.page, d.title, d.step, d.back, d.alt, d.go],
        [true, 1, 'Report a bug', '1 of 2', 'Cancel', null, 'Next']);
      assert.deepEqual([d.kinds, d.oftens, d.ticks, d.logLabel, d.focused],
        [[], [], [true, true, false], 'Game log and settings', 'report-text']);
      await p.key('\uE00C'); // Escape closes it and saves nothing
      assert.equal((await dialog(p)).open, false);
      await p.click('#help-report');

      // "Build or launcher" ticks the build log; another kind unticks it, even when ticked by hand.
      await pick(p, 'report-kinds', 'Build or launcher');
      assert.deepEqual((await dialog(p)).ticks, [true, true, true]);
      await pick(p, 'report-kinds', 'Build or launcher');
      d = await dialog(p);
      assert.deepEqual([d.kinds, d.ticks[2]], [[], false], 'a second click clears the choice');
      await p.click('#report-go');
      await p.click('#report-build');
      await p.click('#report-back');
      await pick(p, 'report-kinds', 'Graphics');
      await pick(p, 'report-oftens', 'Once');
      await p.click('#report-text');
      await p.key('  The shadows flicker.  ');
      d = await dialog(p);
      assert.deepEqual([d.kinds, d.oftens, d.ticks[2]], [['Graphics'], ['Once'], false]);
      await p.screenshot('report-help-page1');

      await p.click('#report-go');
      d = await dialog(p);
      assert.deepEqual([d.page, d.step, d.back, d.alt, d.go], [2, '2 of 2', 'Back', 'Save only', 'Send to GitHub']);
      await p.click('#report-save');
      await p.screenshot('report-help-page2');
      await p.click('#report-alt');
      d = await savedPage(p);
      assert.deepEqual([d.title, d.step, d.back, d.alt, d.go], ['Report saved', '', 'Show the zip', 'Open GitHub', 'Done']);
      assert.equal(d.sent, 'Open GitHub to post it, or share the zip another way.');
      const zips = fs.readdirSync(path.join(install, 'reports'));
      assert.equal(zips.length, 1);
      assert.equal(d.zip, `reports\\${zips[0]}`);
      const zip = zipContents(path.join(install, 'reports', zips[0]));
      assert.deepEqual(zip.names, ['report.txt', 'log.txt', 'settings.ini'], 'the ticked attachments only');
      assert.match(zip.report, /\r\nWhat's wrong: Graphics\r\nHow often: Once\r\nWhat happened:\r\nThe shadows flicker\.\r\n/);
      assert.match(zip.report, /\r\nAttached: log, settings\r\n/);
      await p.screenshot('report-help-page3');

      await p.click('#report-alt');
      assert.equal((await dialog(p)).alt, 'Open GitHub again');
      await p.click('#report-go');
      assert.equal((await dialog(p)).open, false);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a report after the game crashed carries that play\'s log and code', { ...LIMIT }, async () => {
  const root = tempDir('qor-report-crash-');
  const { install, game } = installWithLogs(root, process.env.QOR_FAKE_GAME);
  fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'),
    'say=qor: QOR Zarore 1.2.0\nsay=qor: window: Vulkan on Crash Card (API 1.3)\nsay=then it broke\nlog=1\nlog_name=crashed\nexit=3\n');
  try {
    await withPage({ stateJson: stateOf(install, { onPlay: 'keep' }), env: NO_BROWSER }, async (p) => {
      await p.waitScreen('ready');
      await p.click('#play');
      await p.waitFor(() => p.dialogOpen('crash-dlg'), 'the crash popup');
      await p.click('#crash-yes');
      let d = await dialog(p);
      assert.deepEqual([d.open, d.page, d.kinds, d.ticks, d.logLabel],
        [true, 1, ['Game closed'], [true, true, false], "This play's log and settings"]);
      await p.screenshot('report-crash-page1');
      await p.click('#report-go');
      await p.click('#report-go');
      d = await savedPage(p);
      assert.equal(d.sent, 'GitHub opened in your browser with your answers filled in.');
      assert.equal(d.alt, 'Open GitHub again');
      const [name] = fs.readdirSync(path.join(install, 'reports'));
      const zip = zipContents(path.join(install, 'reports', name));
      assert.deepEqual(zip.names, ['report.txt', 'log.txt', 'settings.ini', 'save/slot1.sav']);
      assert.match(zip.report, /What's wrong: Game closed\r\n/);
      assert.match(zip.report, /GPU: Crash Card\r\n/, "the crashed play's log, not the newest other one");
      assert.match(zip.report, /The game closed unexpectedly \(exit code 3\)\. The log's last lines:\r\n/);
      await p.screenshot('report-crash-page3');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
