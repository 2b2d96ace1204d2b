// The built screens as a keyboard user and a player with long paths meet them:
// focus after a pick and after a screen change, the contrast of the warning
// mark and the placeholders, visible focus rings, the end of a long path, and
// a held key that activates once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { builtInstall, holdKey, tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const { Key } = webdriver;

// WCAG's contrast ratio of two sRGB colours given as [r, g, b] in 0..255.
function contrast(a, b) {
  const lum = ([r, g, bl]) => {
    const lin = (c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// In the page: a colour as the canvas paints it, [r, g, b, a], after laying it
// over `under` when it is see-through.
const RGBA = `
  const rgba = (colour, under) => {
    const c = document.createElement('canvas').getContext('2d');
    c.fillStyle = under || '#fff';
    c.fillRect(0, 0, 1, 1);
    c.fillStyle = colour;
    c.fillRect(0, 0, 1, 1);
    return [...c.getImageData(0, 0, 1, 1).data];
  };
  const token = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();`;

const activeId = (p) => p.run('const e = document.activeElement; return e ? (e.id || e.tagName) : null;');

test('focus stays on the control used, and goes to the new screen\'s heading', { timeout: TEST_LIMIT_MS }, async (t) => {
  const root = tempDir('qor-keys-');
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const chosen = path.join(root, 'Tamberlin 4++ [BASE].nsp');
  await withPage({ picks: [[chosen]] }, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();`);
    await p.run("document.getElementById('start').focus();");
    await p.key(Key.ENTER);
    await p.waitScreen('files');
    assert.equal(await p.run('return document.activeElement.tagName + ":" + document.activeElement.textContent'),
      'H1:Where is your game?', 'a screen change moves the focus to its heading');

    await p.run("document.getElementById('browse-base').focus();");
    await p.key(Key.ENTER);
    await p.waitFor(async () => (await p.value('f-base')) === chosen, 'the picked file');
    assert.equal(await activeId(p), 'browse-base', 'the rows drawn again keep the focus on Browse');
    await p.key(Key.TAB);
    assert.equal(await activeId(p), 'f-update', 'the next Tab goes on from there, to the next row');

    await p.run("show('options'); loadOptions();");
    await p.waitFor(() => p.run("return !!document.getElementById('opt-fsr')"), 'the switches');
    await p.run("document.getElementById('opt-fsr').focus();");
    const before = await p.run("return document.getElementById('opt-fsr').getAttribute('aria-checked')");
    await p.key(Key.SPACE);
    assert.notEqual(await p.run("return document.getElementById('opt-fsr').getAttribute('aria-checked')"), before);
    assert.equal(await activeId(p), 'opt-fsr', 'a switch keeps the focus once flipped');
  });
});

// In the page: the placeholder of an input as seen, [r, g, b], and its field's background.
// The view gives no computed style of ::placeholder: take the last rule that
// styles this field's placeholder, its colour resolved beside the field.
const PLACEHOLDER = `
  const placeholderOf = (input) => {
    const field = getComputedStyle(input);
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((r) =>
      r.selectorText && r.selectorText.split(',').some((sel) =>
        sel.includes('::placeholder') && input.matches(sel.replace('::placeholder', '').trim() || '*')));
    const last = (prop, fallback) => rules.map((r) => r.style.getPropertyValue(prop)).filter(Boolean).pop() || fallback;
    const probe = document.createElement('span');
    probe.style.color = last('color', 'darkgray');
    input.parentElement.appendChild(probe);
    const holder = { color: getComputedStyle(probe).color, opacity: last('opacity', '1') };
    probe.remove();
    // The field's background, laid over the card it sits on.
    const card = getComputedStyle(input.closest('.card') || document.body).backgroundColor;
    const bg = rgba(field.backgroundColor, card);
    const seen = rgba(holder.color, 'rgb(' + bg.slice(0, 3).join(' ') + ')');
    const faded = Number(holder.opacity);
    return { holder: seen.map((c, i) => i < 3 ? Math.round(c * faded + bg[i] * (1 - faded)) : 255), holderBg: bg,
             rules: rules.length };
  };`;

test('the warning mark and the placeholders are readable', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    const colours = await p.run(`${RGBA}${PLACEHOLDER}
      const row = resultRow('warn', 'Keys', 'a warning');
      document.getElementById('results').replaceChildren(row);
      show('check');
      const mark = getComputedStyle(row.querySelector('.mark'));
      show('files');
      return { markInk: rgba(mark.color), markBg: rgba(mark.backgroundColor), ...placeholderOf(document.getElementById('f-base')) };`);
    const mark = contrast(colours.markInk, colours.markBg);
    assert.ok(mark >= 3, `the warning mark: ${mark.toFixed(2)}:1`);
    assert.ok(colours.rules > 0, 'the page styles its placeholders');
    const holder = contrast(colours.holder, colours.holderBg);
    assert.ok(holder >= 4.5, `the placeholders: ${holder.toFixed(2)}:1`);
  });
});

test("the DLC keys box's placeholder is readable in every theme", { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();
      show('ready'); showTab('dlc');
      renderModsDlc({ mods: [], disabledMods: [], dlc: 1,
        dlcList: [{ index: 100, id: '0100000000001064', file: 'upgrade.nsp', needsKeys: true, reason: null }] });`);
    await p.app.runAsync('refreshThemes().then(() => arguments[0]());');
    const themes = await p.run('return THEMES.map((t) => t.id);');
    assert.ok(themes.length >= 11, `the built-in look and the ten sheets: ${themes}`);
    for (let i = 0; i < themes.length; i++) {
      await p.app.runAsync('applyTheme(arguments[0]).then(() => arguments[1]());', i);
      const seen = await p.run(`${RGBA}${PLACEHOLDER} return placeholderOf(document.getElementById('dlc-keys-input'));`);
      assert.ok(seen.rules > 0, 'the keys field styles its placeholder');
      const c = contrast(seen.holder, seen.holderBg);
      assert.ok(c >= 4.5, `${themes[i]}: the keys placeholder ${c.toFixed(2)}:1`);
      if (themes[i] === 'derira' || themes[i] === 'nocturo') await p.screenshot(`keyboard-dlc-keys-${themes[i]}`);
    }
  });
});

test('a saves radio and a Ready tab are chosen with the arrow keys; each group is one Tab stop', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close(); show('options'); loadOptions();`);
    const radios = () => p.run(`return [...document.querySelectorAll('[data-saves]')].map((b) =>
      [b.dataset.saves, b.getAttribute('aria-checked'), b.tabIndex, document.activeElement === b]);`);
    assert.deepEqual(await radios(), [['install', 'true', 0, false], ['appdata', 'false', -1, false]]);
    await p.run("document.querySelector('[data-saves=\"install\"]').focus();");
    await p.key(Key.SHIFT);
    await p.key(Key.ARROW_DOWN);
    assert.deepEqual(await radios(), [['install', 'false', -1, false], ['appdata', 'true', 0, true]]);
    assert.equal(await p.run('return flow.options.saves'), 'appdata');
    await p.screenshot('keyboard-saves-radio');
    await p.key(Key.ARROW_RIGHT);
    assert.deepEqual(await radios(), [['install', 'true', 0, true], ['appdata', 'false', -1, false]], 'round the end');
    await p.key(Key.ARROW_LEFT);
    assert.equal(await p.run('return flow.options.saves'), 'appdata');
    // One Tab stop: Tab leaves the group, Shift+Tab comes back to the chosen radio.
    await p.key(Key.TAB);
    assert.equal(await p.run("return document.activeElement.dataset.saves || null"), null);
    await p.app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await p.run("return document.activeElement.dataset.saves || null"), 'appdata');

    await p.run("show('ready'); showTab('overview');");
    const tabs = () => p.run(`return [...document.querySelectorAll('[data-tab]')].map((b) =>
      [b.dataset.tab, b.getAttribute('aria-selected'), b.tabIndex, document.activeElement === b,
       !document.querySelector('[data-panel="' + b.dataset.tab + '"]').hidden]);`);
    const at = async () => (await tabs()).filter((t) => t[3]).map((t) => t[0]);
    const chosen = async () => (await tabs()).filter((t) => t[1] === 'true' && t[2] === 0 && t[4]).map((t) => t[0]);
    await p.run("document.querySelector('[data-tab=\"overview\"]').focus();");
    await p.key(Key.ARROW_RIGHT);
    assert.deepEqual([await at(), await chosen()], [['shots'], ['shots']]);
    await p.key(Key.END);
    assert.deepEqual([await at(), await chosen()], [['dlc'], ['dlc']]);
    await p.screenshot('keyboard-ready-tab');
    await p.key(Key.HOME);
    assert.deepEqual([await at(), await chosen()], [['overview'], ['overview']]);
    await p.key(Key.ARROW_LEFT);
    assert.deepEqual([await at(), await chosen()], [['dlc'], ['dlc']], 'round the end');
    assert.deepEqual((await tabs()).map((t) => t[2]), [-1, -1, -1, 0]);
  });
});

test('the welcome popup closed by Escape or Enter leaves the focus on Home\'s heading', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    for (const key of [Key.ESCAPE, Key.ENTER]) {
      const name = key === Key.ESCAPE ? 'Escape' : 'Enter';
      await p.waitFor(() => p.dialogOpen('welcome'), `the welcome popup (${name})`);
      await p.startedUp();
      await p.key(key);
      await p.waitFor(async () => !(await p.dialogOpen('welcome')), `${name} to close the popup`);
      await p.waitFor(async () => (await activeId(p)) !== 'BODY', `${name}: the focus placed`, 5000);
      assert.equal(await p.run('return document.activeElement.tagName + ":" + document.activeElement.textContent'),
        'H1:Welcome', `${name}: the focus goes on from Home's heading`);
      if (key === Key.ESCAPE) {
        await p.screenshot('welcome-closed-by-escape');
        await p.run('location.reload();');
      }
    }
  });
});

test("opening Settings takes the focus to its heading; a popup is no Tab stop of its own", { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();`);
    await p.run("document.getElementById('top-settings').focus();");
    await p.key(Key.ENTER);
    await p.waitScreen('settings');
    assert.equal(await p.run('return document.activeElement.tagName + ":" + document.activeElement.textContent'),
      'H1:Settings', 'the gear leaves the focus on the new screen, as every screen change does');

    const tabStops = async (presses) => {
      const seen = [];
      for (let i = 0; i < presses; i++) {
        await p.key(Key.TAB);
        seen.push(await p.run('const e = document.activeElement; return e ? (e.id || e.tagName) : null;'));
      }
      return seen;
    };
    for (const [id, open] of [
      ['popup', "popup('A title', 'A text');"],
      ['update-dlg', `document.getElementById('update-notes').hidden = false;
        document.getElementById('update-notes-body').textContent = 'Notes';
        openModal(document.getElementById('update-dlg'));`],
      ['report-dlg', "openModal(document.getElementById('report-dlg'));"],
    ]) {
      await p.run(open);
      const seen = await tabStops(6);
      assert.ok(!seen.includes(id), `${id}: Tab never stops on the popup itself: ${seen}`);
      await p.run('document.getElementById(arguments[0]).close();', id);
    }
  });
});

test('the focus ring shows on the top bar and on a chosen mode card', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close(); show('files');`);
    // A key press is keyboard use: the ring shows from then on.
    await p.key(Key.SHIFT);
    const ring = (id) => p.run(`${RGBA}
      const el = document.getElementById(arguments[0]) || document.querySelector(arguments[0]);
      el.focus();
      const s = getComputedStyle(el);
      const spread = /0px 0px 0px ([\\d.]+)px/.exec(s.boxShadow);
      return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), offset: parseFloat(s.outlineOffset),
               colour: rgba(s.outlineColor), shadow: spread ? Number(spread[1]) : 0,
               barBtn: rgba(token('--bar-btn')), deep: rgba(token('--violet-deep')), page: rgba(token('--lilac-0')),
               select: rgba(token('--select')) };`, id);

    for (const id of ['help-btn', 'github', 'win-close']) {
      const r = await ring(id);
      assert.equal(r.style, 'solid', id);
      for (const [under, colour] of [['the bar button', r.barBtn], ['the title bar', r.deep]]) {
        const c = contrast(r.colour, colour);
        assert.ok(c >= 3, `${id}: ring against ${under}: ${c.toFixed(2)}:1`);
      }
    }

    const r = await ring('.mode[aria-checked="true"]');
    assert.equal(r.style, 'solid');
    assert.ok(r.offset - r.shadow >= 2, `a gap between the chosen outline and the ring: ${r.offset - r.shadow}px`);
    const c = contrast(r.colour, r.page);
    assert.ok(c >= 3, `the ring against the page: ${c.toFixed(2)}:1`);
    await p.screenshot('keyboard-mode-ring');
    await p.run("document.getElementById('help-btn').focus();");
    await p.screenshot('keyboard-bar-ring');
  });
});

test('a long path in a read-only field shows its end', { timeout: TEST_LIMIT_MS }, async () => {
  const long = 'D:\\Games\\' + 'A very long folder name\\'.repeat(8) + 'Tamberlin 4++ [BASE].nsp';
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();
      flow.choosePath('files', 'base', arguments[0]); flow.chooseInstallFolder(arguments[0]); renderFields(); show('files');`, long);
    const ends = (id) => p.run(`const i = document.getElementById(arguments[0]);
      return { overflows: i.scrollWidth > i.clientWidth, end: i.scrollLeft + i.clientWidth >= i.scrollWidth - 1,
               // The view paints a scrolled field that ends in an ellipsis as empty.
               painted: getComputedStyle(i).textOverflow !== 'ellipsis' };`, id);
    assert.deepEqual(await ends('f-base'), { overflows: true, end: true, painted: true }, 'the file name shows');
    await p.screenshot('keyboard-long-path');
    await p.run("show('options'); loadOptions();");
    assert.deepEqual(await ends('install-dir'), { overflows: true, end: true, painted: true }, 'the install folder\'s end shows');
  });
});

test('a held Enter or Space activates the focused control once', { timeout: TEST_LIMIT_MS }, async () => {
  const root = tempDir('qor-keys-');
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install);
  const state = { install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, originalsOffered: true };
  // What one activation of each control changes.
  const shows = {
    'page-next': "return document.getElementById('page-num').textContent;",
    'set-hint': "return document.getElementById('set-hint').getAttribute('aria-checked');",
  };
  // [the key, its X key number, the control]
  const rows = [
    ['Enter', 0xff0d, 'page-next'],
    ['Space', 0x20, 'page-next'],
    ['Enter', 0xff0d, 'set-hint'],
    ['Space', 0x20, 'set-hint'],
  ];
  try {
    await withPage({ stateJson: state }, async (p) => {
      await p.waitScreen('ready');
      await p.startedUp();
      await p.click('#top-settings');
      await p.waitScreen('settings');
      for (const [key, keysym, id] of rows) {
        const held = `${key} held on #${id}`;
        // The clicks that reach the control, and the key's own events.
        await p.run(`settingsPage(1);
          const control = document.getElementById(arguments[0]);
          window.__held = { clicks: 0, repeats: 0, up: false };
          if (!control.__counted) {
            control.__counted = true;
            control.addEventListener('click', () => { window.__held.clicks += 1; });
          }
          if (!window.__heldKeys) {
            window.__heldKeys = true;
            window.addEventListener('keydown', (e) => { if (e.repeat) window.__held.repeats += 1; }, true);
            window.addEventListener('keyup', () => { window.__held.up = true; }, true);
          }
          control.focus();`, id);
        const before = await p.run(shows[id]);
        await holdKey(p.app, keysym, 1500);
        await p.waitFor(() => p.run('return window.__held.up;'), `${held}: the key let go`);
        const { clicks, repeats } = await p.run('return window.__held;');
        assert.ok(repeats > 0, `${held}: the key repeated`);
        assert.equal(clicks, 1, `${held}: ${repeats} repeats, one activation`);
        assert.notEqual(await p.run(shows[id]), before, `${held}: the control did its work`);
        if (id === 'set-hint') {
          const saved = () => JSON.parse(fs.readFileSync(p.app.statePath, 'utf8')).controlsHint;
          const now = (await p.run(shows[id])) === 'true';
          await p.waitFor(() => saved() === now, `${held}: the switch saved once`);
        }
      }
      await p.screenshot('keyboard-held-keys');
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
