// The page's look in the real launcher window: the fonts load and cover what the
// page writes, theme sheets from the themes folder apply, the choice is kept,
// the Look menu follows the folder, and a theme picked in the game comes back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import webdriver from 'selenium-webdriver';

import { CALL_LIMIT_MS, TEST_LIMIT_MS, sourceDir, startLauncher, withTimeout } from '../harness/launcher.mjs';
import { builtInstall, screenshotOf } from './support.mjs';

const { By, Key } = webdriver;
const sheetsDir = path.join(sourceDir, 'ui', 'themes');
const sheetIds = fs.readdirSync(sheetsDir).filter((f) => f.endsWith('.css')).map((f) => f.slice(0, -4));

const FACES = [
  ['M PLUS Rounded 1c', '500'], ['M PLUS Rounded 1c', '700'], ['M PLUS Rounded 1c', '800'],
  ['Zen Kaku Gothic New', '400'], ['Zen Kaku Gothic New', '500'], ['Zen Kaku Gothic New', '700'],
];

function sheetValue(text, token) {
  const found = new RegExp(`${token}:\\s*([^;]*);`).exec(text);
  return found ? found[1].trim() : null;
}

function sheetName(id) {
  return /^\/\* name: (.*) \*\//.exec(fs.readFileSync(path.join(sheetsDir, `${id}.css`), 'utf8'))[1];
}

// A launcher whose themes folder starts with the given sheets ({id: text}),
// or with the project's ten when none are given; the welcome popup is closed.
async function launcher(t, sheets) {
  let themes;
  if (sheets) {
    themes = fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR || '/tmp'), 'qor-themes-'));
    for (const [id, text] of Object.entries(sheets)) fs.writeFileSync(path.join(themes, `${id}.css`), text);
  }
  const app = await startLauncher({ resources: themes ? { themes } : true });
  t.after(async () => {
    await app.stop();
    if (themes) fs.rmSync(themes, { recursive: true, force: true });
  });
  app.themesDir = path.join(app.resourceDir, 'themes');
  const listed = await app.invoke('list_themes', {});
  if (listed.err) {
    t.skip(`list_themes answers: ${listed.err}`);
    return null;
  }
  await pastWelcome(app);
  await themesSettled(app);
  return app;
}

// The start-up decides on the welcome popup in the step that enables the gear;
// closing it before then would leave it to open over the next click.
async function pastWelcome(app) {
  await app.waitFor(() => app.run("return !document.getElementById('top-settings').disabled"), 'the start-up');
  await app.run(`const w = document.getElementById('welcome'); if (w.open) w.close();`);
}

// The page's theme state once the start-up's list and sheet have arrived.
async function themesSettled(app) {
  return app.waitFor(async () => {
    const s = await themeState(app);
    return s.stored !== null ? s : null;
  }, 'the theme start-up');
}

const themeState = (app) => app.run(`
  const root = getComputedStyle(document.documentElement);
  return {
    ids: THEMES.map((t) => t.id),
    names: THEMES.map((t) => t.name),
    dots: THEMES.map((t) => t.dots),
    applied: THEMES[themeAt] ? THEMES[themeAt].id : null,
    sheet: document.getElementById('theme-css').textContent,
    stored: localStorage.getItem('qor-launcher-theme'),
    gold: root.getPropertyValue('--gold').trim(),
    deep: root.getPropertyValue('--violet-deep').trim(),
    lookName: document.getElementById('set-look-name').textContent,
    lookDots: [...document.getElementById('look-dots').children].map((d) => d.style.backgroundColor),
  };`);

const applyAt = (app, i) => app.runAsync('applyTheme(arguments[0]).then(() => arguments[1]());', i);

async function openSettingsMenu(app) {
  await app.run(`show('settings');`);
  await click(app, By.id('look-btn'));
  await app.waitFor(() => app.run(`return !document.getElementById('look-menu').hidden;`), 'the Look menu to open');
}

const click = async (app, locator) =>
  withTimeout(app.driver.findElement(locator).then((el) => el.click()), CALL_LIMIT_MS, 'a click');

const menuState = (app) => app.run(`
  const items = [...document.querySelectorAll('#look-menu .look-item')];
  return {
    open: !document.getElementById('look-menu').hidden,
    expanded: document.getElementById('look-btn').getAttribute('aria-expanded'),
    items: items.map((i) => i.textContent),
    selected: items.filter((i) => i.getAttribute('aria-selected') === 'true').map((i) => i.textContent),
    focused: document.activeElement && (document.activeElement.id || document.activeElement.textContent),
  };`);

// The window paints a few frames a second under Xvfb: let it catch up before a picture.
async function settled(app) {
  await app.runAsync(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 1200)));`);
}

test('the fonts load and hold every character the page writes', { timeout: TEST_LIMIT_MS }, async (t) => {
  const app = await startLauncher({});
  t.after(() => app.stop());
  const faces = await app.runAsync(`const done = arguments[0];
    document.fonts.ready.then(() => Promise.all([...document.fonts].map((f) => f.load().then(
      () => [f.family.replace(/"/g, ''), String(f.weight), f.status],
      (e) => [f.family, String(f.weight), 'failed: ' + e]))).then(done));`);
  for (const [family, weight] of FACES) {
    assert.deepEqual(faces.find((f) => f[0] === family && f[1] === weight), [family, weight, 'loaded'], `${family} ${weight}`);
  }

  // A character a face lacks falls back to the next family: its width then
  // differs between a monospace and a serif fallback.
  const missing = await app.runAsync(`const done = arguments[0];
    const literals = (js) => [...js.matchAll(/'([^'\\n]*)'|"([^"\\n]*)"|\`([^\`]*)\`/g)].map((m) => m[1] || m[2] || m[3] || '').join('');
    Promise.all(['index.html', 'app.js', 'themes.js'].map((f) => fetch(f).then((r) => r.text()))).then(([html, app, themes]) => {
      const page = new DOMParser().parseFromString(html, 'text/html').body.textContent;
      const chars = [...new Set([...(page + literals(app) + literals(themes))])].filter((c) => c.trim() && c >= ' ');
      const ctx = document.createElement('canvas').getContext('2d');
      const width = (font, c) => { ctx.font = font; return ctx.measureText(c.repeat(8)).width; };
      const covered = (family, weight, c) =>
        width(weight + ' 40px "' + family + '", monospace', c) === width(weight + ' 40px "' + family + '", serif', c);
      done(chars.filter((c) => !covered('M PLUS Rounded 1c', 800, c) && !covered('Zen Kaku Gothic New', 400, c))
        .map((c) => c + ' U+' + c.codePointAt(0).toString(16).toUpperCase()));
    });`);
  assert.deepEqual(missing, [], 'characters outside both reduced fonts (tools/fonts/characters.txt)');
});

test('each sheet applies its colours and is remembered', { timeout: TEST_LIMIT_MS }, async (t) => {
  const app = await launcher(t);
  if (!app) return;
  await app.run(`show('files');`);
  let s = await themeState(app);
  assert.equal(s.ids[0], 'derira');
  assert.equal(s.applied, 'derira', 'nothing stored: the built-in look');
  assert.equal(s.sheet, '');
  assert.equal(s.gold, 'oklch(80% 0.12 85)');
  assert.deepEqual(s.names.slice(1), [...s.names.slice(1)].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())),
    'the menu lists the sheets by name after the built-in look');

  for (const id of sheetIds) {
    await t.test(id, async () => {
      const text = fs.readFileSync(path.join(sheetsDir, `${id}.css`), 'utf8');
      await applyAt(app, s.ids.indexOf(id));
      const now = await themeState(app);
      assert.equal(now.applied, id);
      assert.equal(now.stored, id);
      assert.equal(now.sheet, text);
      assert.equal(now.gold, sheetValue(text, '--gold'));
      assert.equal(now.deep, sheetValue(text, '--violet-deep'));
      assert.equal(now.lookName, sheetName(id));
      assert.deepEqual(now.dots[now.ids.indexOf(id)], [sheetValue(text, '--gold'), sheetValue(text, '--violet-deep')]);
      assert.equal(now.lookDots.length, 2);
      await settled(app);
      await screenshotOf(app, `theme-${id}-files`);
    });
  }

  // The stored choice is the start-up's theme.
  await applyAt(app, s.ids.indexOf('nocturo'));
  await app.run('location.reload();');
  await app.waitForPage();
  await pastWelcome(app);
  s = await app.waitFor(async () => {
    const now = await themeState(app);
    return now.applied === 'nocturo' && now.sheet ? now : null;
  }, 'the stored theme after a reload');
  assert.equal(s.gold, '#f5cf6a');

  await openSettingsMenu(app);
  await settled(app);
  await screenshotOf(app, 'theme-nocturo-settings-menu');
  await app.run('closeMenu(); show("home");');
  await settled(app);
  await screenshotOf(app, 'theme-nocturo-home');
});

test('the Look menu: picking, closing, and keys', { timeout: TEST_LIMIT_MS }, async (t) => {
  const app = await launcher(t, {
    tovala: fs.readFileSync(path.join(sheetsDir, 'tovala.css'), 'utf8'),
    oskari: fs.readFileSync(path.join(sheetsDir, 'oskari.css'), 'utf8'),
  });
  if (!app) return;
  await openSettingsMenu(app);
  let m = await menuState(app);
  assert.deepEqual(m.items, ['QOR Zarore', 'Oskari', 'Tovala']);
  assert.deepEqual(m.selected, ['QOR Zarore']);
  assert.equal(m.expanded, 'true');
  assert.equal(m.focused, 'QOR Zarore', 'the chosen item has the focus');

  const cases = [
    { what: 'a click on an item picks it', act: () => click(app, By.xpath(`//*[@id='look-menu']/*[.='Tovala']`)),
      applied: 'tovala', focused: 'look-btn' },
    { what: 'Escape closes and focuses the button',
      act: () => app.driver.switchTo().activeElement().then((el) => el.sendKeys(Key.ESCAPE)), applied: 'tovala', focused: 'look-btn' },
    { what: 'a press outside the control closes', act: () => click(app, By.css('[data-screen="settings"] h1')), applied: 'tovala' },
    { what: 'arrow up and Enter pick the item above',
      act: async () => {
        const el = await app.driver.switchTo().activeElement();
        await el.sendKeys(Key.ARROW_UP);
        await (await app.driver.switchTo().activeElement()).sendKeys(Key.ENTER);
      },
      applied: 'oskari', focused: 'look-btn' },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      if (!(await menuState(app)).open) await openSettingsMenu(app);
      await c.act();
      m = await app.waitFor(async () => {
        const now = await menuState(app);
        return !now.open ? now : null;
      }, 'the menu to close');
      assert.equal(m.expanded, 'false');
      if (c.focused) assert.equal(m.focused, c.focused);
      const s = await app.waitFor(async () => {
        const now = await themeState(app);
        return now.applied === c.applied && now.stored === c.applied ? now : null;
      }, `${c.applied} applied`);
      assert.equal(s.lookName, sheetName(c.applied));
    });
  }
});

test('the menu follows the themes folder', { timeout: TEST_LIMIT_MS }, async (t) => {
  const app = await launcher(t, {
    brindle: fs.readFileSync(path.join(sheetsDir, 'brindle.css'), 'utf8'),
    'no-gold': '/* name: Plain */\n:root { --violet-deep: #123456; --lilac-0: #fafafa; }\n',
  });
  if (!app) return;
  const at = async (id) => (await themeState(app)).ids.indexOf(id);

  await t.test('a sheet without --gold: grey first dot, and it still applies', async () => {
    await applyAt(app, await at('no-gold'));
    const s = await themeState(app);
    assert.deepEqual(s.dots[s.ids.indexOf('no-gold')], ['#999', '#123456']);
    assert.equal(s.applied, 'no-gold');
    assert.equal(s.deep, '#123456');
  });

  await t.test('a sheet added that sorts first: the applied theme stays chosen', async () => {
    await applyAt(app, await at('brindle'));
    fs.writeFileSync(path.join(app.themesDir, 'aaa.css'), '/* name: Aardvark */\n:root { --gold: #010203; }\n');
    await openSettingsMenu(app);
    const m = await menuState(app);
    assert.deepEqual(m.items, ['QOR Zarore', 'Aardvark', 'Brindle', 'Plain']);
    assert.deepEqual(m.selected, ['Brindle']);
    const s = await themeState(app);
    assert.equal(s.applied, 'brindle', 'the theme that would go to the game');
    await app.run('closeMenu();');
  });

  await t.test('the applied sheet deleted: the built-in look is marked, the sheet stays until a pick', async () => {
    const before = (await themeState(app)).sheet;
    fs.rmSync(path.join(app.themesDir, 'brindle.css'));
    await openSettingsMenu(app);
    const m = await menuState(app);
    assert.deepEqual(m.items, ['QOR Zarore', 'Aardvark', 'Plain']);
    assert.deepEqual(m.selected, ['QOR Zarore']);
    const s = await themeState(app);
    assert.equal(s.applied, 'derira');
    assert.equal(s.sheet, before);
    await app.run('closeMenu();');
  });

  await t.test('a stored theme that has gone: the built-in look at start', async () => {
    await app.run(`localStorage.setItem('qor-launcher-theme', 'gone'); location.reload();`);
    await app.waitForPage();
    const s = await app.waitFor(async () => {
      const now = await themeState(app);
      return now.stored === 'derira' ? now : null;
    }, 'the start-up with a gone theme');
    assert.equal(s.applied, 'derira');
    assert.equal(s.sheet, '');
  });
});

test('a theme picked in the game comes back', { timeout: TEST_LIMIT_MS }, async (t) => {
  const app = await launcher(t, {
    fennick: fs.readFileSync(path.join(sheetsDir, 'fennick.css'), 'utf8'),
    pellimo: fs.readFileSync(path.join(sheetsDir, 'pellimo.css'), 'utf8'),
  });
  if (!app) return;
  const sheetText = (id) => (id === 'derira' ? '' : fs.readFileSync(path.join(app.themesDir, `${id}.css`), 'utf8'));

  await t.test('the game-theme event applies a listed theme', async () => {
    await app.run(`window.__QOR__.__emit('game-theme', 'pellimo');`);
    const s = await app.waitFor(async () => {
      const now = await themeState(app);
      return now.applied === 'pellimo' && now.stored === 'pellimo' ? now : null;
    }, 'pellimo applied');
    assert.equal(s.sheet, sheetText('pellimo'));
  });

  // Each answer awaited, so "nothing changes" is seen after the list was read anew.
  const cases = [
    { what: 'the theme already applied changes nothing', id: 'pellimo', applied: 'pellimo' },
    { what: 'an id without a sheet changes nothing', id: 'gone', applied: 'pellimo' },
    { what: 'a sheet added meanwhile is found', id: 'later', applied: 'later',
      before: () => fs.writeFileSync(path.join(app.themesDir, 'later.css'), '/* name: Later */\n:root { --gold: #abcdef; }\n') },
    { what: 'the built-in look applies', id: 'derira', applied: 'derira' },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      if (c.before) c.before();
      await app.runAsync('gameTheme(arguments[0]).then(() => arguments[1]());', c.id);
      const s = await themeState(app);
      assert.equal(s.applied, c.applied);
      assert.equal(s.stored, c.applied);
      assert.equal(s.sheet, sheetText(c.applied));
    });
  }
});

test('a theme picked in the fake game comes back after a real play', {
  timeout: TEST_LIMIT_MS, skip: process.env.QOR_FAKE_GAME ? false : 'QOR_FAKE_GAME is not set',
}, async (t) => {
  const root = fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR || '/tmp'), 'qor-theme-play-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const install = path.join(root, 'QOR Zarore');
  const build = path.dirname(builtInstall(install, process.env.QOR_FAKE_GAME));
  const record = path.join(root, 'game-env.txt');
  fs.writeFileSync(path.join(build, 'fake_game.conf'), `theme=oskari\nrecord=${record}\n`);
  fs.writeFileSync(path.join(build, 'game.ini'), 'QOR_SETTINGS_FILE=../../settings.ini\n');
  const themes = fs.mkdtempSync(path.join(root, 'themes-'));
  for (const id of ['garrow', 'oskari']) fs.copyFileSync(path.join(sheetsDir, `${id}.css`), path.join(themes, `${id}.css`));

  const app = await startLauncher({
    resources: { themes },
    env: { QOR_UPDATE_FEED: 'file:///nonexistent/qor-releases.json' },
    stateJson: { install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
      desktop: false, startMenu: false, onPlay: 'keep', originalsOffered: true },
  });
  t.after(() => app.stop());
  await app.waitFor(() => app.run(`return !document.querySelector('[data-screen="ready"]').hidden;`), 'the Ready screen');
  await themesSettled(app);
  await applyAt(app, (await themeState(app)).ids.indexOf('garrow'));

  await click(app, By.id('play'));
  const s = await app.waitFor(async () => {
    const now = await themeState(app);
    return now.applied === 'oskari' && now.stored === 'oskari' ? now : null;
  }, 'the theme picked in the game');
  assert.equal(s.gold, sheetValue(fs.readFileSync(path.join(sheetsDir, 'oskari.css'), 'utf8'), '--gold'));
  assert.match(fs.readFileSync(record, 'utf8'), /^env QOR_THEME=garrow$/m, 'the game got the theme in use');
  await settled(app);
  await screenshotOf(app, 'theme-from-game-ready');
});
