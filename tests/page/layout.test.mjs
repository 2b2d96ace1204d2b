// The Options, Build and Ready screens at the smallest and the largest window
// with the longest texts: nothing leaves its card or overlaps its neighbours.
// The window opens at its set size and only grows from there, so the smallest
// size is the page itself in a frame of 900 x 600 over the window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { boxes, builtInstall, openPage, tempDir, TEST_LIMIT_MS, textBoxes } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS };
const LONG_FOLDER = '/' + 'a-long-folder-name'.repeat(11).slice(0, 199);
const LONG_CARD = 'NVIDIA GeForce RTX 4090 Laptop GPU with a very long marketing name and more words';
const LONG_WORD = 'x'.repeat(160);

// The elements of each screen that must stay inside their card, and the blocks that must not overlap.
const SCREENS = {
  options: {
    inside: [
      ['.options-main', ['#gpu-name', '.switch-row', '.switch-row .toggle', '.switch-row small']],
      ['.options-side .side-card:nth-child(1)', ['#install-dir', '#install-change', '#space-line', '.os-line']],
      ['.options-side .side-card:nth-child(2)', ['.save-radio']],
      ['.options-side .side-card:nth-child(3)', ['.summary dd']],
    ],
    apart: ['.options-main', '.options-side', 'main[data-screen="options"] .foot'],
  },
  build: {
    inside: [['#build-card', ['#build-title', '#build-pct', '#build-eta', '#build-bar', '#build-now', '.file-row', '#log-toggle']],
      ['#build-steps', ['.build-step']]],
    apart: ['#build-card', '#build-steps', 'main[data-screen="build"] .foot'],
  },
  // With the details open the lead folds away and the log takes the card's rest.
  'build-details': {
    inside: [['#build-card', ['#build-title', '#build-pct', '#build-eta', '#build-bar', '#build-now', '.files-head', '#log-toggle', '#build-log']]],
    apart: ['#build-title', '.build-meter', '#build-bar', '#build-now', '.files-head', '#log-toggle', '#build-log'],
  },
  settings: {
    inside: [['main[data-screen="settings"] .settings-grid:not([hidden])', ['.set-card', '.set-row b', '.set-row small', '.toggle', '.set-radio', 'button']]],
    apart: ['main[data-screen="settings"] .settings-grid:not([hidden])', 'main[data-screen="settings"] .foot'],
  },
  mods: {
    inside: [['.panel.mods', ['.mod-row b', '.mod-tag', '.toggle', '#mod-clash-title']], ['.ready-side', ['#row-mods', '#row-dlc']]],
    apart: ['.ready-side', '.ready-main'],
  },
  dlc: {
    inside: [['.panel.dlc', ['.dlc-name b', '.dlc-state', '#dlc-keys-input', '#dlc-keys-btn']]],
    apart: ['.ready-side', '.ready-main'],
  },
  ready: {
    inside: [['.ready-side', ['#game-icon', '.game-title h1', '#play', '#built-line', '.side-row']],
      ['.band', ['.stats dd']], ['.news', ['#news-title', '#news-list li', '#news-more']], ['.recent', ['.shot']]],
    apart: ['.ready-side', '.ready-main'],
  },
};

function within(inner, outer) {
  const slack = 0.5;
  return inner.x >= outer.x - slack && inner.right <= outer.right + slack && inner.y >= outer.y - slack && inner.bottom <= outer.bottom + slack;
}

function overlap(a, b) {
  return a.x < b.right - 0.5 && b.x < a.right - 0.5 && a.y < b.bottom - 0.5 && b.y < a.bottom - 0.5;
}

async function checkScreen(p, name, size) {
  const spec = SCREENS[name];
  for (const [cardSel, parts] of spec.inside) {
    const [card] = (await boxes(p, [cardSel])).filter((b) => b.shown);
    assert.ok(card, `${cardSel} shows`);
    // Parts in a scrolling container may lie below its end; sideways they stay in.
    for (const part of (await boxes(p, parts.map((s) => `${cardSel} ${s}`))).filter((b) => b.shown && b.w > 0)) {
      const box = part.scrolled ? { ...part, y: card.y, bottom: card.y } : part;
      assert.ok(within(box, card), `${size}: ${part.sel} leaves ${cardSel}: ${JSON.stringify(part)} in ${JSON.stringify(card)}`);
    }
  }
  const blocks = (await boxes(p, spec.apart)).filter((b) => b.shown);
  assert.equal(blocks.length, spec.apart.length, `${size}: every block of ${name} shows`);
  for (let i = 0; i < blocks.length; i++) {
    for (let j = i + 1; j < blocks.length; j++) {
      assert.ok(!overlap(blocks[i], blocks[j]), `${size}: ${blocks[i].sel} overlaps ${blocks[j].sel}`);
    }
  }
  // Nothing runs past the window sideways.
  const wide = await p.run(`return [...document.querySelectorAll('main.screen:not([hidden]) *, .bar *, .status *')]
    .filter((e) => e.getClientRects().length && e.getBoundingClientRect().right > innerWidth + 0.5)
    .map((e) => (e.id || e.className || e.tagName) + ' ' + Math.round(e.getBoundingClientRect().right));`);
  assert.deepEqual(wide, [], `${size}: ${name} runs past the window`);
}

describe('the longest texts at 900 x 600 and 1600 x 1000', LIMIT, () => {
  let p;
  let root;
  before(async () => {
    root = tempDir();
    const install = path.join(root, 'QOR Zarore');
    builtInstall(install);
    const stateJson = { install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: true, freeUp: false, desktop: true, startMenu: true };
    p = await openPage({ stateJson });
    await p.waitScreen('ready');
  });
  after(async () => {
    if (p) await p.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  // A picture of the window; the framed page shows in its corner.
  async function shot(name) {
    const framed = await p.run("return window !== window.top");
    if (framed) await p.app.driver.switchTo().defaultContent();
    await p.screenshot(name);
    if (framed) await p.app.driver.switchTo().frame(await p.app.driver.findElement(webdriver.By.id('small-window')));
  }

  // The page in a frame of that size, driven from inside it (no back end there).
  async function inFrame(width, height) {
    await p.run(`const f = document.createElement('iframe');
      f.id = 'small-window'; f.src = 'index.html';
      f.style.cssText = 'position:fixed;left:0;top:0;border:0;z-index:100000;width:' + arguments[0] + 'px;height:' + arguments[1] + 'px';
      document.body.appendChild(f);`, width, height);
    const frame = await p.app.driver.findElement(webdriver.By.id('small-window'));
    await p.app.driver.switchTo().frame(frame);
    await p.waitFor(() => p.run("return document.readyState === 'complete' && document.getElementById('welcome').open"), 'the framed page');
    await p.run(`document.getElementById('welcome').close();
      flow.setInstall({ install: arguments[0], mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false,
               freeUp: false, desktop: true, startMenu: false });`, path.join(root, 'QOR Zarore'));
  }

  for (const [width, height] of [[900, 600], [1600, 1000]]) {
    const size = `${width}x${height}`;
    test(size, async (t) => {
      t.after(() => p.app.driver.switchTo().defaultContent().then(() => p.run("document.getElementById('small-window')?.remove();")));
      if (width < 1100) {
        await inFrame(width, height);
      } else {
        await p.app.setWindowRect({ width, height });
      }
      await p.waitFor(async () => (await p.run('return [innerWidth, innerHeight]'))[0] === width, `the page at ${size}`);

      await p.run("show('options'); return loadOptions();");
      await p.run(`flow.chooseInstallFolder(arguments[0]); renderCard(arguments[1]); flow.setCard(true);
        spaceAsked++; spaceFree = { free: 1, drive: arguments[0] }; renderSwitches(); renderSummary();`, LONG_FOLDER, LONG_CARD);
      await checkScreen(p, 'options', size);
      await shot(`layout-options-${size}`);

      await p.run(`
        flow.startBuild('rebuild'); syncTopBar(); show('build'); showBuildStart('rebuild');
        const handlers = { 'build-steps': onBuildSteps, 'build-step': onBuildStep, 'build-progress': onBuildProgress,
                           'build-file': onBuildFile, 'build-log': logLine };
        const emit = (name, payload) => handlers[name](payload);
        emit('build-steps', [
          { id: 'download', label: 'Downloading the upscalers and the runtime libraries the game needs', seconds: 30, parts: { download: [0, 1, '', 'bytes'] } },
          { id: 'compile', label: 'Compiling ' + arguments[0], seconds: 600, parts: { compile: [0, 1, 'Compiling ' + arguments[0], 'files'] } },
          { id: 'a', label: 'Step a', seconds: 5, parts: {} }, { id: 'b', label: 'Step b', seconds: 5, parts: {} },
          { id: 'c', label: 'Step c', seconds: 5, parts: {} }, { id: 'd', label: 'Step d', seconds: 5, parts: {} },
          { id: 'e', label: 'Step e', seconds: 5, parts: {} }, { id: 'f', label: 'Step f', seconds: 5, parts: {} },
          { id: 'g', label: 'Step g', seconds: 5, parts: {} }, { id: 'h', label: 'Step h', seconds: 5, parts: {} },
        ]);
        emit('build-step', { id: 'compile', state: 'start' });
        emit('build-progress', { step: 'compile', done: 1234, total: 56789, what: '' });
        emit('build-file', { kind: 'count', n: 99999, key: '', seconds: 0, name: '' });
        for (let i = 0; i < 7; i++) emit('build-file', { kind: 'start', key: 'k' + i, seconds: 60, name: 'src/' + arguments[0] + i + '.cpp', n: 0 });
        emit('build-file', { kind: 'wait', n: 12, key: '', seconds: 0, name: '' });
        for (let i = 0; i < 50; i++) emit('build-log', 'a long log line ' + arguments[0]);`, LONG_WORD);
      await p.waitFor(() => p.run("return document.querySelectorAll('#files-slots .file-row:not(.empty)').length === 4"), 'the file rows');
      await checkScreen(p, 'build', size);
      await shot(`layout-build-${size}`);
      await p.run('showDetails(true);');
      await checkScreen(p, 'build-details', size);
      const [title, pct] = await textBoxes(p, ['build-title', 'build-pct']);
      assert.ok(title.bottom <= pct.top, `${size}: the title's text (to ${title.bottom}) runs into the percentage's (from ${pct.top})`);
      await shot(`layout-build-details-${size}`);
      await p.run('showDetails(false);');
      await p.run("flow.endBuild(false); syncTopBar(); filesStop();");

      await p.run(`show('ready'); showTab('overview');
        flow.changeInstall({ originalsOffered: false });
        drawReady({ version: 'QOR Zarore 10.20.30-a-very-long-pre-release-name (details)', shots: arguments[1], shotCount: 60,
          lastPlayed: 1, playSecs: 999999999, reclaimable: 123456789012345, used: 0 }, readyDrawn);
        showNews('10.20.30', [arguments[0], arguments[0], arguments[0], arguments[0], arguments[0]]);`,
      LONG_WORD, Array.from({ length: 8 }, (_, i) => path.join(root, `shot-${i}.png`)));
      await checkScreen(p, 'ready', size);
      // A picture the asset protocol refuses (not in a screenshots folder) shows none.
      await p.waitFor(() => p.run("return [...document.querySelectorAll('#recent-grid img')].every((i) => i.complete)"), 'the pictures');
      assert.equal(await p.run("return [...document.querySelectorAll('#recent-grid img')].some((i) => i.naturalWidth > 0)"), false);
      await shot(`layout-ready-${size}`);

      // Mods and add-ons with the longest names; a clash group and the keys box.
      const longMod = LONG_WORD + '_mod';
      await p.run(`showTab('mods'); flow.changeInstall({ disabledMods: [] });
        renderModsDlc({ mods: [arguments[0], 'b_mod', 'c_mod'], disabledMods: [], dlc: 1,
          modOverlaps: [{ mods: [arguments[0], 'b_mod', 'c_mod'], ok: [] }],
          dlcList: [{ index: 100, id: '0100000000001064', file: 'u.nsp', needsKeys: true, reason: null },
                    { index: null, id: null, file: arguments[1] + '.nsp', needsKeys: false, reason: arguments[1] }] });
        document.getElementById('dlc-keys-input').value = arguments[2];`, longMod, LONG_WORD, LONG_FOLDER);
      await checkScreen(p, 'mods', size);
      await shot(`layout-mods-${size}`);
      await p.run("showTab('dlc');");
      await checkScreen(p, 'dlc', size);
      await shot(`layout-dlc-${size}`);

      // Settings, every page, with the longest install folder.
      await p.run('flow.changeInstall({ install: arguments[0] }); return showSettings();', LONG_FOLDER);
      for (const page of [1, 2, 3]) {
        await p.run('settingsPage(arguments[0]);', page);
        await checkScreen(p, 'settings', size);
        await shot(`layout-settings-${page}-${size}`);
      }
      await p.app.driver.switchTo().defaultContent();
      await p.run("document.getElementById('small-window')?.remove();");
    });
  }
});
