'use strict';
// The theme script: the list of themes, the applied theme and the Look control.
// A theme is a style sheet that only sets colour tokens; its text goes into the
// style element `theme-css`, which follows the page's own sheet, so it wins.
// Runs before app.js; it uses app.js's helpers (invoke, ask, $, storageGet,
// storageSet) only once the document has loaded, when they all exist.

const THEME_KEY = 'qor-launcher-theme';
const BUILT_IN_THEME = 'derira';
const BUILT_IN_DOTS = ['oklch(80% 0.12 85)', 'oklch(27% 0.09 295)'];
const NO_DOT = '#999';

let THEMES = [{ id: BUILT_IN_THEME, name: 'QOR Zarore', dots: BUILT_IN_DOTS }];
let themeAt = 0;

// The id of the applied theme, or null when the list has no entry there.
function appliedThemeId() {
  const theme = THEMES[themeAt];
  return theme ? theme.id : null;
}

function themeIndex(id) {
  return THEMES.findIndex((t) => t.id === id);
}

// The two swatches of a sheet: the values of --gold and --violet-deep as written.
function dotsOf(text) {
  const valueOf = (name) => {
    const found = new RegExp(name + ':\\s*([^;]*);').exec(text || '');
    return found ? found[1] : NO_DOT;
  };
  return [valueOf('--gold'), valueOf('--violet-deep')];
}

async function themeDots(id) {
  if (id === BUILT_IN_THEME) return BUILT_IN_DOTS;
  try {
    return dotsOf(await ask('read_theme', { id }));
  } catch {
    return [NO_DOT, NO_DOT];
  }
}

// Reads the list anew. themeAt follows the applied theme to its new place; when
// that theme has gone, it falls back to the built-in look (the first entry).
async function refreshThemes() {
  if (typeof invoke !== 'function') return;
  let listed;
  try {
    listed = await ask('list_themes', {});
  } catch {
    return;
  }
  if (!Array.isArray(listed) || listed.length === 0) return;
  const fresh = [];
  for (const entry of listed) {
    if (!entry || typeof entry.id !== 'string') continue;
    const name = typeof entry.name === 'string' ? entry.name : entry.id;
    fresh.push({ id: entry.id, name, dots: await themeDots(entry.id) });
  }
  if (fresh.length === 0) return;
  const applied = appliedThemeId();
  THEMES = fresh;
  themeAt = Math.max(themeIndex(applied), 0);
}

function savedThemeId() {
  return storageGet(THEME_KEY);
}

function dotsInto(el, dots) {
  if (!el) return;
  el.replaceChildren(
    ...dots.map((colour) => {
      const dot = document.createElement('span');
      dot.style.backgroundColor = colour;
      return dot;
    }),
  );
}

let themeApplying = 0;

async function applyTheme(i) {
  const n = THEMES.length;
  themeAt = ((i % n) + n) % n;
  const theme = THEMES[themeAt];
  const ticket = ++themeApplying;
  let text = '';
  if (theme.id !== BUILT_IN_THEME) {
    try {
      text = String(await ask('read_theme', { id: theme.id }));
    } catch {
      text = '';
    }
  }
  // A later pick answered first: its theme stays.
  if (ticket !== themeApplying) return;
  const style = $('theme-css');
  if (style) style.textContent = text;
  storageSet(THEME_KEY, theme.id);
  const name = $('set-look-name');
  if (name) name.textContent = theme.name;
  dotsInto($('look-dots'), theme.dots);
}

/* The Look control: a button that drops a menu of every theme. */

function lookMenuOpen() {
  const menu = $('look-menu');
  return !!menu && !menu.hidden;
}

function lookItems() {
  return [...$('look-menu').querySelectorAll('.look-item')];
}

function renderMenu() {
  const menu = $('look-menu');
  if (!menu) return;
  menu.replaceChildren(
    ...THEMES.map((theme, i) => {
      const item = document.createElement('button');
      item.type = 'button';
      item.className = 'look-item';
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', i === themeAt ? 'true' : 'false');
      const dots = document.createElement('span');
      dots.className = 'look-dots';
      dotsInto(dots, theme.dots);
      const name = document.createElement('span');
      name.textContent = theme.name;
      item.append(dots, name);
      item.addEventListener('click', () => pickTheme(i));
      return item;
    }),
  );
}

let menuWanted = false;

async function openMenu() {
  menuWanted = true;
  const before = appliedThemeId();
  await refreshThemes();
  if (!menuWanted) return; // closed again while the list was read
  themeAt = Math.max(themeIndex(before), 0);
  renderMenu();
  $('look-menu').hidden = false;
  $('look-btn').setAttribute('aria-expanded', 'true');
  const chosen = lookItems()[themeAt];
  if (chosen) chosen.focus();
}

function closeMenu() {
  menuWanted = false;
  const menu = $('look-menu');
  if (menu) menu.hidden = true;
  const button = $('look-btn');
  if (button) button.setAttribute('aria-expanded', 'false');
}

function pickTheme(i) {
  closeMenu();
  $('look-btn').focus();
  return applyTheme(i);
}

// Arrow keys, Home and End move between the items of the open menu.
function moveInMenu(key) {
  const items = lookItems();
  const at = items.indexOf(document.activeElement);
  const last = items.length - 1;
  const to = { ArrowDown: Math.min(at + 1, last), ArrowUp: Math.max(at - 1, 0), Home: 0, End: last }[key];
  if (items[to]) items[to].focus();
}

function wireLook() {
  const button = $('look-btn');
  const menu = $('look-menu');
  if (!button || !menu) return;
  button.addEventListener('click', () => (lookMenuOpen() || menuWanted ? closeMenu() : openMenu()));
  document.addEventListener('pointerdown', (e) => {
    if ((lookMenuOpen() || menuWanted) && !(e.target instanceof Element && e.target.closest('.look'))) closeMenu();
  });
  document.addEventListener('keydown', (e) => {
    if (!lookMenuOpen()) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeMenu();
      button.focus();
    } else if (['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) {
      e.preventDefault();
      moveInMenu(e.key);
    }
  });
}

// The theme the player picked inside the game, reported when the game ends.
async function gameTheme(id) {
  if (typeof id !== 'string') return;
  const before = appliedThemeId();
  await refreshThemes();
  const at = themeIndex(id);
  if (at >= 0 && id !== before) await applyTheme(at);
}

async function startThemes() {
  wireLook();
  if (typeof bridge !== 'undefined' && bridge && typeof bridge.listen === 'function') {
    bridge.listen('game-theme', (e) => gameTheme(e && e.payload));
  }
  await refreshThemes();
  await applyTheme(Math.max(themeIndex(savedThemeId()), 0));
}

document.addEventListener('DOMContentLoaded', () => {
  startThemes().catch((e) => console.error('themes: ' + e));
});
