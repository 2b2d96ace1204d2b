'use strict';
// The launcher's page. One section per screen; page-wide helpers and state
// come first so every screen can use them. Nothing that the back end, the
// release list or a test switch sends is ever set as markup.

/* ===================================================================== */
/* Page-wide: the shell, helpers and state                               */
/* ===================================================================== */

const T = window.__QOR__ || null;
const invoke = T && typeof T.invoke === 'function' ? (cmd, args) => T.invoke(cmd, args || {}) : null;
const $ = (id) => document.getElementById(id);

const STEPS = ['files', 'check', 'options', 'build', 'play'];
const GB = 1024 * 1024 * 1024;
const SVG_NS = 'http://www.w3.org/2000/svg';

// A command call that is a promise even outside the launcher, where it rejects.
function ask(cmd, args) {
  if (!invoke) return Promise.reject(new Error('The launcher is not connected.'));
  try {
    return Promise.resolve(invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// A call whose failure counts as the given fallback.
function askOr(cmd, args, fallback) {
  return ask(cmd, args).catch(() => fallback);
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // No storage: the choice lasts for this run only.
  }
}

function gb(bytes) {
  if (bytes >= GB) {
    const n = bytes / GB;
    return (n >= 100 ? Math.round(n).toString() : n.toFixed(1)) + ' GB';
  }
  const mb = Math.max(bytes / (1024 * 1024), 0.1);
  return (mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()) + ' MB';
}

function chip(text) {
  const li = document.createElement('li');
  li.textContent = text;
  return li;
}

function setToggle(elOrId, on) {
  const el = typeof elOrId === 'string' ? $(elOrId) : elOrId;
  if (el) el.setAttribute('aria-checked', on ? 'true' : 'false');
}

// A line drawing on a 24 x 24 view box.
function icon(path, size, strokeWidth) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', String(strokeWidth));
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  const p = document.createElementNS(SVG_NS, 'path');
  p.setAttribute('d', path);
  svg.appendChild(p);
  return svg;
}

// The marks of check rows and build steps; wait is a spinning ring drawn by the style sheet.
const MARKS = {
  ok: 'M5 12.5l4.5 4.5L19 7',
  warn: 'M12 7v6M12 17v.01',
  bad: 'M7 7l10 10M17 7L7 17',
};

function markFor(state) {
  const mark = document.createElement('span');
  mark.className = 'mark ' + state;
  mark.setAttribute('aria-hidden', 'true');
  if (Object.prototype.hasOwnProperty.call(MARKS, state)) mark.appendChild(icon(MARKS[state], 14, 3));
  return mark;
}

const STATE_WORDS = { ok: 'Fine', warn: 'Check this', bad: 'To fix', wait: 'Checking' };

function resultRow(state, label, detail) {
  const li = document.createElement('li');
  li.className = 'row ' + state;
  const b = document.createElement('b');
  b.textContent = label;
  const d = document.createElement('span');
  d.className = 'detail';
  d.textContent = detail;
  li.append(markFor(state), b, d);
  if (STATE_WORDS[state]) li.setAttribute('aria-label', STATE_WORDS[state] + ': ' + label + '. ' + detail);
  return li;
}

// The right arrow of ready buttons.
const ARROW = 'M5 12h14M13 6l6 6-6 6';

function arrowIcon() {
  const svg = icon(ARROW, 16, 2.8);
  svg.classList.add('arrow');
  return svg;
}

function leftBadge(text) {
  const badge = document.createElement('span');
  badge.className = 'left-badge';
  badge.textContent = text;
  return badge;
}

// A primary button that is ready (with the arrow) or not (with a badge saying what is left).
function setPrimary(button, label, leftText) {
  const ready = !leftText;
  button.classList.toggle('not-ready', !ready);
  button.replaceChildren(document.createTextNode(label + ' '), ready ? arrowIcon() : leftBadge(leftText));
  button.setAttribute('aria-label', ready ? label : label + ' (' + leftText + ')');
}

function openModal(dialog) {
  if (!dialog.open) dialog.showModal();
}

function popup(title, text) {
  $('soon-title').textContent = title;
  $('soon-text').textContent = text;
  openModal($('soon'));
  $('soon-ok').focus();
}

/* Page-wide state */

const DETECTED_LINUX = detectLinux();
let LINUX = storedOs() ? storedOs() === 'linux' : DETECTED_LINUX;
let SAVES_PLACE = 'AppData';
let buildRunning = false;
let helpFrom = 'home';
let inst = null;

function detectLinux() {
  if (window.__QOR_OS !== undefined && window.__QOR_OS !== null) return window.__QOR_OS === 'linux';
  const ua = navigator.userAgent;
  return ua.includes('Linux') && !ua.includes('Windows') && !ua.includes('Android');
}

function storedOs() {
  const v = storageGet('qor-os-override');
  return v === 'linux' || v === 'windows' ? v : null;
}

function applyOs() {
  document.documentElement.classList.toggle('os-linux', LINUX);
  SAVES_PLACE = LINUX ? 'your home folder' : 'AppData';
  for (const el of document.querySelectorAll('.saves-place')) {
    el.textContent = LINUX ? 'In your home folder' : 'In AppData';
  }
  const menuName = LINUX ? 'App menu entry' : 'Start menu entry';
  for (const el of document.querySelectorAll('.startmenu-name')) el.textContent = menuName;
  const sw = $('set-startmenu');
  if (sw) sw.setAttribute('aria-label', menuName);
}

/* Screens */

function screens() {
  return document.querySelectorAll('main.screen');
}

function hasScreen(name) {
  return [...screens()].some((s) => s.dataset.screen === name);
}

function currentScreen() {
  const shown = [...screens()].find((s) => !s.hidden);
  return shown ? shown.dataset.screen : 'home';
}

function onScreen(name) {
  return [...screens()].some((s) => s.dataset.screen === name && !s.hidden);
}

function show(name) {
  if (buildRunning && name !== 'build') return;
  for (const s of screens()) s.hidden = s.dataset.screen !== name;
  lightStep(STEPS.indexOf(name));
}

function lightStep(step) {
  const bar = $('steps-bar');
  bar.hidden = step < 0;
  if (step < 0) return;
  bar.querySelectorAll('li').forEach((li, i) => {
    li.classList.toggle('done', i < step);
    li.classList.toggle('now', i === step);
    if (i === step) li.setAttribute('aria-current', 'step');
    else li.removeAttribute('aria-current');
  });
}

function setBarButton(id, enabled, name) {
  const b = $(id);
  b.disabled = !enabled;
  b.title = enabled ? name : name + ' opens when the build ends';
}

function setBuildRunning(on) {
  buildRunning = !!on;
  setBarButton('help-btn', !buildRunning, 'Help');
  setBarButton('top-settings', !buildRunning, 'Settings');
}

function syncSettingsButton() {
  setBarButton('top-settings', !buildRunning, 'Settings');
}

function saveInst() {
  return ask('save_state', { state: inst }).catch((e) => popup('Settings', 'Could not save: ' + errorText(e)));
}

function setGameVersion(info) {
  let text = info && typeof info.version === 'string' ? info.version : '';
  const paren = text.indexOf('(');
  if (paren >= 0) text = text.slice(0, paren).replace(/\s+$/, '');
  $('game-version').textContent = text || 'QOR Zarore';
}

function locateGame() {
  return ask('locate_installed_game', {}).then(
    (state) => {
      inst = state;
      syncSettingsButton();
      showReady();
    },
    (e) => {
      const text = errorText(e);
      if (!text.includes('No folder chosen')) popup('No game found there', text);
    },
  );
}

/* The frame's wiring */

// The ring shows only for keyboard use: a pointer press hides it, a key brings it back.
function wireFocusRing() {
  document.addEventListener('pointerdown', () => document.body.classList.add('pointer'), true);
  document.addEventListener('mousedown', () => document.body.classList.add('pointer'), true);
  document.addEventListener('keydown', () => document.body.classList.remove('pointer'), true);
}

// The shell's bridge moves the window from elements marked data-qor-drag-region.
function wireWindow() {
  const windowOp = (name) => () => {
    const win = T && T.window;
    if (win && typeof win[name] === 'function') Promise.resolve(win[name]()).catch((e) => console.warn(errorText(e)));
  };
  $('win-min').addEventListener('click', windowOp('minimize'));
  $('win-close').addEventListener('click', windowOp('close'));
}

function wireNavigation() {
  document.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const go = target.closest('[data-go]');
    if (go && !go.disabled) show(go.dataset.go);
    const link = target.closest('[data-link]');
    if (link && !link.disabled) ask('open_link', { which: link.dataset.link }).catch((err) => console.warn(errorText(err)));
    const locate = target.closest('[data-locate]');
    if (locate && !locate.disabled) locateGame();
  });
  $('github').addEventListener('click', () => ask('open_project_page', {}).catch((e) => console.warn(errorText(e))));
  $('top-settings').addEventListener('click', () => showSettings());
  $('help-btn').addEventListener('click', openHelp);
  $('soon-ok').addEventListener('click', () => $('soon').close());
}

function showLauncherVersion() {
  ask('launcher_version', {}).then(
    (v) => {
      $('launcher-version').textContent = 'Launcher ' + v;
    },
    (e) => console.warn('launcher_version: ' + errorText(e)),
  );
}

/* ===================================================================== */
/* Home                                                                  */
/* ===================================================================== */

const SLIDE_MS = 6000;
let slideAt = 0;
let slideTimer = null;
let heroHovered = false;
const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;

function heroPictures() {
  return [...document.querySelectorAll('#hero .hero-pic')];
}

function showSlide(i) {
  const pics = heroPictures();
  if (!pics.length) return;
  slideAt = ((i % pics.length) + pics.length) % pics.length;
  const dots = document.querySelectorAll('#hero .hero-dots button');
  pics.forEach((pic, n) => pic.classList.toggle('on', n === slideAt));
  dots.forEach((dot, n) => {
    if (n === slideAt) dot.setAttribute('aria-current', 'true');
    else dot.removeAttribute('aria-current');
  });
  $('hero-cap').textContent = pics[slideAt].dataset.caption;
}

function nextSlide() {
  if (heroHovered || !onScreen('home') || (reducedMotion && reducedMotion.matches)) return;
  showSlide(slideAt + 1);
}

function restartSlides() {
  if (slideTimer) clearInterval(slideTimer);
  slideTimer = setInterval(nextSlide, SLIDE_MS);
}

function setUpHero() {
  const hero = $('hero');
  const dots = hero.querySelector('.hero-dots');
  heroPictures().forEach((pic, n) => {
    const dot = document.createElement('button');
    dot.type = 'button';
    dot.className = 'hero-dot';
    dot.setAttribute('aria-label', pic.dataset.caption);
    dot.addEventListener('click', () => {
      showSlide(n);
      restartSlides();
    });
    dots.appendChild(dot);
  });
  hero.addEventListener('mouseenter', () => (heroHovered = true));
  hero.addEventListener('mouseleave', () => (heroHovered = false));
  showSlide(0);
  restartSlides();
}

function setUpHome() {
  setUpHero();
  $('start').appendChild(arrowIcon());
  $('start').addEventListener('click', () => show('files'));
}

/* ===================================================================== */
/* Help                                                                  */
/* ===================================================================== */

function openHelp() {
  if (onScreen('help')) return;
  helpFrom = currentScreen();
  show('help');
  $('help-logs').disabled = inst === null;
  $('help-licences').hidden = true;
  askOr('licences_folder', { open: false }, false).then((there) => {
    $('help-licences').hidden = there !== true;
  });
}

function setUpHelp() {
  $('help-back').addEventListener('click', () => show(helpFrom));
  $('help-logs').addEventListener('click', () => {
    if (!inst) return;
    ask('open_folder', { install: inst.install, which: 'logs', saves: inst.saves }).catch((e) =>
      popup('Something went wrong', errorText(e)),
    );
  });
  $('help-licences').addEventListener('click', () => askOr('licences_folder', { open: true }, false));
  $('help-report').addEventListener('click', () => openReport());
  $('help-reports').addEventListener('click', () => openReports());
}

/* ===================================================================== */
/* Welcome                                                               */
/* ===================================================================== */

const WELCOME_KEY = 'qor.welcome.hidden';
const FEATURES = [
  'Up to 4K',
  '21:9 and 32:9',
  'Soft and contact shadows',
  'TAA · SMAA',
  'DLSS · FSR',
  'Frame generation',
  '60 to 144 fps',
  'Mods, like the English patch',
];

function setUpWelcome() {
  $('welcome-features').append(...FEATURES.map(chip));
  $('welcome-close').addEventListener('click', () => {
    if ($('welcome-hide').checked) storageSet(WELCOME_KEY, '1');
    $('welcome').close();
  });
}

// Opens the welcome popup unless the player hid it; then runs `after` once it is closed.
function welcomeThen(after) {
  if (storageGet(WELCOME_KEY) === '1') {
    after();
    return;
  }
  const dlg = $('welcome');
  dlg.addEventListener('close', after, { once: true });
  openModal(dlg);
  $('welcome-close').focus();
}

/* ===================================================================== */
/* Game files                                                            */
/* ===================================================================== */

let mode = 'files';
let chosen = { files: {}, folders: {} };
let rebuildFlow = false;
let foundFiles = false;
let useFound = true;
let freshFiles = false;
let foundFrom = null;
let checkBad = 0;
let missingMarked = false;

const FIELDS = {
  files: [
    { id: 'base', label: 'Base game', note: 'NSP or XCI, any version', pick: 'file', required: true },
    { id: 'update', label: 'Update 2.2.0', note: 'NSP · not needed if your XCI has it', pick: 'nsp', required: false },
    { id: 'keys', label: 'Keys folder', note: 'Holds prod.keys', pick: 'folder', required: true },
    { id: 'dlc', label: 'DLC folder', note: 'Optional', pick: 'folder', required: false },
  ],
  folders: [
    { id: 'exefs', label: 'ExeFS folder', note: 'Has main and sdk', pick: 'folder', required: true },
    { id: 'romfs', label: 'RomFS folder', note: 'Update applied', pick: 'folder', required: true },
    { id: 'dlc', label: 'DLC folder', note: 'Optional', pick: 'folder', required: false },
    { id: 'keys', label: 'Keys folder', note: 'Optional · for the 4++ Upgrade Pack', pick: 'folder', required: false },
  ],
};

const NOTES = {
  files: 'An NSP also needs title.keys in the keys folder.',
  folders: 'These folders are copied, not changed.',
};

const PICK_FILTERS = {
  file: [{ name: 'NSP or XCI', extensions: ['nsp', 'xci'] }],
  nsp: [{ name: 'NSP', extensions: ['nsp'] }],
};

function usingFound() {
  return rebuildFlow && foundFiles && useFound;
}

function fieldRow(field) {
  const row = document.createElement('div');
  row.className = 'field';
  const label = document.createElement('label');
  label.htmlFor = 'f-' + field.id;
  const name = document.createElement('b');
  name.textContent = field.label;
  const note = document.createElement('small');
  note.textContent = field.note;
  label.append(name, note);
  const input = document.createElement('input');
  input.id = 'f-' + field.id;
  input.type = 'text';
  input.readOnly = true;
  input.value = chosen[mode][field.id] || '';
  input.placeholder = field.required ? 'Not chosen' : 'None';
  input.title = input.value;
  const browse = document.createElement('button');
  browse.type = 'button';
  browse.className = 'secondary browse';
  browse.textContent = 'Browse';
  browse.setAttribute('aria-label', 'Browse: ' + field.label);
  browse.addEventListener('click', () => pick(field));
  row.append(label, input, browse);
  return row;
}

function renderFields() {
  $('fields').replaceChildren(...FIELDS[mode].map(fieldRow));
  $('files-note').textContent = NOTES[mode];
  updateCheck();
  if (missingMarked) markMissing();
}

function pick(field) {
  const dialog = T && T.dialog;
  if (!dialog || typeof dialog.open !== 'function') return Promise.resolve();
  const forMode = mode;
  return Promise.resolve(
    dialog.open({
      title: field.label,
      multiple: false,
      directory: field.pick === 'folder',
      filters: PICK_FILTERS[field.pick] || [],
    }),
  ).then(
    (answer) => {
      const path = Array.isArray(answer) ? answer[0] : answer;
      if (typeof path !== 'string' || path === '') return;
      chosen[forMode][field.id] = path;
      renderFields();
    },
    (e) => console.warn('picker: ' + errorText(e)),
  );
}

function missingFields() {
  if (usingFound()) return [];
  return FIELDS[mode].filter((f) => f.required && !chosen[mode][f.id]);
}

function updateCheck() {
  const missing = missingFields();
  setPrimary($('check'), 'Check my files', missing.length ? missing.length + ' left' : '');
  if (missing.length) {
    $('files-note').textContent = 'Choose the ' + missing.map((f) => f.label.toLowerCase()).join(' and the ') + '.';
  } else {
    $('files-note').textContent = usingFound() ? '' : NOTES[mode];
  }
}

function markMissing() {
  missingMarked = true;
  const ids = new Set(missingFields().map((f) => 'f-' + f.id));
  for (const row of $('fields').querySelectorAll('.field')) {
    const input = row.querySelector('input');
    row.classList.toggle('missing', !!input && ids.has(input.id));
  }
}

function renderFound() {
  const found = usingFound();
  $('mode-found').hidden = !(rebuildFlow && foundFiles);
  $('modes').classList.toggle('three', !$('mode-found').hidden);
  for (const b of $('modes').querySelectorAll('.mode')) {
    const on = b.id === 'mode-found' ? found : !found && b.dataset.mode === mode;
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  }
  $('fields').hidden = found;
  $('found-note').hidden = !found;
  updateCheck();
}

function chooseMode(button) {
  useFound = button.id === 'mode-found';
  if (!useFound) {
    if (button.dataset.mode !== mode) missingMarked = false;
    mode = button.dataset.mode;
  }
  renderFields();
  renderFound();
}

// Arrow keys move the choice as in any radio group.
function modeKeys(e) {
  const keys = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
  if (!(e.key in keys)) return;
  const buttons = [...$('modes').querySelectorAll('.mode')].filter((b) => !b.hidden);
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  e.preventDefault();
  const next = buttons[(at + keys[e.key] + buttons.length) % buttons.length];
  chooseMode(next);
  next.focus();
}

function setUpFiles() {
  for (const b of $('modes').querySelectorAll('.mode')) b.addEventListener('click', () => chooseMode(b));
  $('modes').addEventListener('keydown', modeKeys);
  $('fields').addEventListener('submit', (e) => e.preventDefault());
  $('files-back').addEventListener('click', () => (rebuildFlow ? showSettings() : show('home')));
  $('check').addEventListener('click', () => {
    if (missingFields().length) {
      markMissing();
      return;
    }
    show('check');
    runCheck();
  });
  renderFields();
  renderFound();
}

/* ===================================================================== */
/* Check                                                                 */
/* ===================================================================== */

const PLACEHOLDERS = {
  files: ['Base game', 'Update', 'Keys', 'DLC', 'Version'],
  folders: ['ExeFS', 'RomFS', 'DLC', 'Version'],
};

const FOUND_ROWS = [
  { label: 'Game files', state: 'ok', detail: 'From your last build, the exact size of 2.2.0' },
  { label: 'Version', state: 'ok', detail: "Checked exactly while building (the game code's hash)" },
];

let checkRun = 0;

function setContinue(bad) {
  checkBad = bad;
  setPrimary($('continue'), 'Continue', bad > 0 ? bad + ' to fix' : '');
}

function checkAnswer() {
  if (usingFound()) return Promise.resolve(FOUND_ROWS);
  return ask('check_game', { req: { mode, paths: chosen[mode] } }).then(
    (rows) => (Array.isArray(rows) ? rows : []),
    (e) => [{ label: 'Check', state: 'bad', detail: errorText(e) }],
  );
}

function asText(v) {
  return v === undefined || v === null ? '' : String(v);
}

async function runCheck() {
  const run = ++checkRun;
  const labels = PLACEHOLDERS[mode === 'folders' ? 'folders' : 'files'];
  $('results').replaceChildren(...labels.map((l) => resultRow('wait', l, 'Checking…')));
  $('check-title').textContent = 'Checking your files…';
  $('check-lead').textContent = 'A few seconds. Nothing is changed.';
  $('check-note').textContent = '';
  setContinue(1);
  const rows = await checkAnswer();
  if (run !== checkRun) return;
  $('results').replaceChildren(...rows.map((r) => resultRow(asText(r && r.state), asText(r && r.label), asText(r && r.detail))));
  const bad = rows.filter((r) => r && r.state === 'bad').length;
  $('check-title').textContent = bad ? 'Something needs fixing' : 'All set';
  $('check-lead').textContent = bad ? 'Go back and fix the rows marked with a cross.' : 'Your files are ready to build.';
  $('check-note').textContent = bad ? '' : 'Takes about 10–15 minutes.';
  setContinue(bad);
}

function setUpCheck() {
  $('continue').addEventListener('click', () => {
    if (checkBad !== 0) return;
    optionsFromPlay = false;
    show('options');
    loadOptions();
  });
  setContinue(1);
}

/* ===================================================================== */
/* Options (the Options screen fills this section)                       */
/* ===================================================================== */

let options = { fsr: true, dlss: false, freeUp: false, desktop: true, startMenu: false, install: '', saves: 'install' };
let optionsFromPlay = false;

function loadOptions() {
  return Promise.resolve();
}

function fixSlashFolder() {
  return Promise.resolve();
}

function setUpOptions() {
  $('options-back').addEventListener('click', () => show('check'));
}

/* ===================================================================== */
/* Build (the Build screen fills this section)                           */
/* ===================================================================== */

function startBuild() {
  return Promise.resolve();
}

/* ===================================================================== */
/* Ready (the Ready screen fills this section)                           */
/* ===================================================================== */

function showReady() {
  show('ready');
}

function openStraight() {
  showReady();
}

/* ===================================================================== */
/* Settings and cheats (the Settings screens fill this section)          */
/* ===================================================================== */

function showSettings() {
  rebuildFlow = false;
  freshFiles = false;
  foundFrom = null;
  renderFound();
  show('settings');
}

function showCheats() {
  show('cheats');
}

function setUpSettings() {
  $('settings-back').addEventListener('click', () => show(inst ? 'ready' : 'home'));
  $('cheats-back').addEventListener('click', () => showSettings());
}

/* ===================================================================== */
/* Updates (the update offers fill this section)                         */
/* ===================================================================== */

let updatesFor = null;

function newerLauncher() {
  return ask('check_updates', { install: options.install || '', built: '' }).then(
    (answer) => (answer && answer.launcher) || null,
    () => null,
  );
}

function offerLauncher() {
  return false;
}

function updatePopupOpen() {
  const dlg = $('update-dlg');
  return !!(dlg && dlg.open);
}

/* ===================================================================== */
/* Bug report (the report dialog fills this section)                     */
/* ===================================================================== */

function openReport() {}

function openReports() {}

/* ===================================================================== */
/* Start-up                                                              */
/* ===================================================================== */

// QOR_LAUNCHER_PATHS: "<mode>;slot=path;...;install=folder".
function applyTestPaths(text) {
  const parts = (text || '').split(';');
  if (parts[0] === 'files' || parts[0] === 'folders') mode = parts[0];
  for (const part of parts.slice(1)) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    const name = part.slice(0, eq);
    const value = part.slice(eq + 1);
    if (name === 'install') options.install = value;
    else chosen[mode][name] = value;
  }
  useFound = false;
  renderFields();
  renderFound();
}

const EXAMPLE_FILES = {
  base: 'D:\\Switch\\Tamberlin 4++ [BASE].nsp',
  update: 'D:\\Switch\\Tamberlin 4++ 2.2.0 [UPD].nsp',
  keys: 'D:\\Switch\\keys',
};

async function startTestRun(screen) {
  applyTestPaths(await askOr('test_paths', {}, null));
  if (screen === 'check') {
    show('check');
    runCheck();
    return;
  }
  await loadOptions();
  show('build');
  startBuild('first');
}

// The newer-launcher offer of the first start, once the welcome popup is out of the way.
function offerLauncherLater(newer) {
  return () =>
    newer.then((l) => {
      if (!l || inst || updatePopupOpen() || onScreen('build')) return;
      updatesFor = null;
      offerLauncher(l);
    });
}

async function startUp() {
  let screen = await askOr('start_screen', {}, null);
  if (screen === 'check' || screen === 'build') return startTestRun(screen);
  if (screen === 'files-ready') {
    mode = 'files';
    Object.assign(chosen.files, EXAMPLE_FILES);
    renderFields();
    renderFound();
    screen = 'files';
  }
  if (screen === 'options') {
    show('options');
    loadOptions();
    return;
  }
  if (screen === 'settings' || screen === 'cheats') {
    inst = await askOr('load_state', {}, null);
    if (inst) return screen === 'cheats' ? showCheats() : showSettings();
  }
  if (screen && screen !== 'ready' && hasScreen(screen)) {
    show(screen);
    return;
  }
  inst = await askOr('load_state', {}, null);
  syncSettingsButton();
  if (inst && inst.straightToGame === true) return openStraight();
  if (inst) {
    await fixSlashFolder();
    return showReady();
  }
  show('home');
  welcomeThen(offerLauncherLater(newerLauncher()));
}

function setUp() {
  applyOs();
  wireFocusRing();
  wireWindow();
  wireNavigation();
  setUpHome();
  setUpHelp();
  setUpWelcome();
  setUpFiles();
  setUpCheck();
  setUpOptions();
  setUpSettings();
  showLauncherVersion();
  startUp().catch((e) => console.error('start-up: ' + errorText(e)));
}

setUp();
