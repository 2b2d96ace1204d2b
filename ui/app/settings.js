// Settings and cheats. The page's copy of the install's State is Settings'
// source of truth: every change is saved whole at once; only moving the saves
// asks first. Before a build the short form shows what works without a game.

const CHEATS_LOOK_MS = 2000;

// State switches that flip and save: [element, State key].
const STATE_SWITCHES = [
  ['set-cheats', 'cheats'],
  ['set-mods', 'mods'],
  ['set-showlog', 'showLog'],
  ['set-hint', 'controlsHint'],
  ['set-straight', 'straightToGame'],
  ['set-freeup', 'freeUp'],
];
const SHORTCUT_SWITCHES = [
  ['set-desktop', 'desktop'],
  ['set-startmenu', 'startMenu'],
];

let settingsAt = 1;
let liteHome = null;
let liteFrom = 'home';
let uninstallLauncher = false;

// A radio group's marks, with its one Tab stop on the chosen radio.
function markRadios(attr, value) {
  const radios = document.querySelectorAll('[' + attr + ']');
  for (const b of radios) b.setAttribute('aria-checked', b.getAttribute(attr) === value ? 'true' : 'false');
  rovingTabStop(radios, (b) => b.getAttribute(attr) === value);
}

/* The short form */

function liteParts() {
  return [
    [document.querySelector('.look-row'), $('lite-look')],
    [$('set-support-card'), $('lite-col1')],
    [$('set-updates-card'), $('lite-col2')],
  ];
}

// Moves the shared parts to the short form, or back before the element each stood before.
function liteMove(toLite) {
  if (toLite && !liteHome) {
    const parts = liteParts();
    liteHome = parts.map(([el]) => ({ el, parent: el.parentNode, next: el.nextSibling }));
    for (const [el, place] of parts) place.appendChild(el);
  } else if (!toLite && liteHome) {
    for (const { el, parent, next } of [...liteHome].reverse()) parent.insertBefore(el, next);
    liteHome = null;
  }
  $('settings-pager').hidden = toLite;
  $('set-rebuild-now').hidden = toLite;
  $('set-uninstall').hidden = toLite;
}

function showPage(name) {
  for (const grid of document.querySelectorAll('.settings-grid[data-page]')) grid.hidden = grid.dataset.page !== name;
}

function showSettingsLite() {
  const from = currentScreen();
  if (from !== 'settings') liteFrom = from;
  liteMove(true);
  showPage('lite');
  show('settings');
  $('set-versions').textContent = $('launcher-version').textContent;
  $('set-update-line').textContent = 'Checked when the launcher starts';
}

/* The full form */

function settingsPage(n) {
  const pager = pagerState(n);
  settingsAt = pager.at;
  showPage(String(pager.at));
  $('page-num').textContent = pager.num;
  $('page-prev').disabled = pager.prevDisabled;
  $('page-next').disabled = pager.nextDisabled;
  $('page-prev').title = pager.prevTitle;
  $('page-next').title = pager.nextTitle;
}

function drawFreeSize() {
  const bytes = reclaimableBytes();
  const canFree = bytes > FREE_NOTHING_BYTES;
  $('set-free-size').textContent = canFree ? gb(bytes) + " the game doesn't need to run" : 'Already freed up';
  $('set-free').disabled = !canFree;
}

// Every row from the State.
function fillSettings() {
  const inst = flow.inst;
  $('set-install').textContent = inst.install;
  $('set-install').title = inst.install;
  markRadios('data-move', inst.saves === 'appdata' ? 'appdata' : 'install');
  markRadios('data-onplay', onPlayOf(inst));
  for (const [id, key] of STATE_SWITCHES) setToggle(id, stateChoice(inst, key));
  for (const [id, key] of SHORTCUT_SWITCHES) setToggle(id, inst[key] === true);
  $('set-downloads').textContent = downloadsLine(inst.fsr === true, inst.dlss === true);
  $('set-versions').textContent = versionsLine($('launcher-version').textContent, $('game-version').textContent);
  drawFreeSize();
}

// The same install still in the flow (a slow answer may outlive it).
function stillInstall(install) {
  return !!flow.inst && flow.inst.install === install;
}

async function showSettings() {
  const inst = flow.inst;
  if (!inst) return showSettingsLite();
  liteMove(false);
  flow.leaveRebuildSetup();
  renderFound();
  show('settings');
  settingsPage(1);
  fillSettings();
  const install = inst.install;
  const full = await askOr('game_full_screen', { install, saves: inst.saves }, null);
  if (typeof full === 'boolean' && stillInstall(install)) setToggle('set-full', full);
  const info = await askOr('install_info', { install }, null);
  if (info && typeof info.reclaimable === 'number' && stillInstall(install)) {
    noteReclaimable(info.reclaimable);
    drawFreeSize();
  }
}

function flipStateSwitch(id, key) {
  if (!flow.inst) return;
  const inst = flow.changeInstall({ [key]: !stateChoice(flow.inst, key) });
  setToggle(id, inst[key]);
  saveInst();
}

async function flipShortcut(id, key) {
  if (!flow.inst) return;
  const inst = flow.changeInstall({ [key]: flow.inst[key] !== true });
  setToggle(id, inst[key]);
  await saveInst();
  await ask('make_shortcuts', { state: flow.inst }).catch((e) => popup('Shortcuts', errorText(e)));
}

function chooseOnPlay(value) {
  if (!flow.inst) return;
  flow.changeInstall({ onPlay: value });
  markRadios('data-onplay', value);
  saveInst();
}

async function flipFullScreen() {
  const inst = flow.inst;
  if (!inst) return;
  const full = $('set-full').getAttribute('aria-checked') !== 'true';
  try {
    await ask('set_game_full_screen', { install: inst.install, saves: inst.saves, full });
    setToggle('set-full', full);
  } catch (e) {
    popup('Full screen', errorText(e));
  }
}

// Moving the saves asks first; a popup that is not answered yes leaves the marks as they were.
async function moveSaves(to) {
  const inst = flow.inst;
  if (!inst || inst.saves === to) return;
  $('move-text').textContent = moveText(to, flow.SAVES_PLACE);
  if (!(await confirmPopup($('move-dlg'), $('move-yes'), $('move-no')))) {
    if (flow.inst) fillSettings();
    return;
  }
  try {
    await ask('move_saves', { install: inst.install, to });
    flow.changeInstall({ saves: to });
    await saveInst();
  } catch (e) {
    popup("Saves weren't moved", errorText(e));
  }
  if (flow.inst) fillSettings();
}

/* Uninstall */

async function openUninstall() {
  const inst = flow.inst;
  if (!inst) return;
  let facts;
  try {
    facts = await ask('uninstall_info', { install: inst.install, saves: inst.saves });
  } catch {
    return;
  }
  if (!facts || typeof facts !== 'object') return;
  const size = (n) => (typeof n === 'number' ? n : 0);
  $('uninstall-text').textContent =
    'Deletes the game files and the build (' + gb(size(facts.game)) + ') from ' + inst.install + '.';
  $('un-saves-size').textContent = keepSizeNote(facts.saves, gb);
  $('un-shots-size').textContent = keepSizeNote(facts.shots, gb);
  $('un-mods-size').textContent = keepSizeNote(facts.mods, gb);
  uninstallLauncher = facts.launcher === true;
  $('un-launcher-row').hidden = !uninstallLauncher;
  $('un-launcher').checked = uninstallLauncher;
  $('un-yes').disabled = false;
  openModal($('uninstall-dlg'));
  $('un-no').focus();
}

async function uninstallNow() {
  const inst = flow.inst;
  if (!inst) return;
  $('un-yes').disabled = true;
  try {
    await ask('uninstall', {
      install: inst.install,
      saves: inst.saves,
      keepSaves: $('un-saves').checked,
      keepShots: $('un-shots').checked,
      keepMods: $('un-mods').checked,
      launcher: uninstallLauncher && $('un-launcher').checked,
    });
  } catch (e) {
    $('uninstall-dlg').close();
    popup("Couldn't uninstall", errorText(e));
    return;
  }
  $('uninstall-dlg').close();
  flow.setInstall(null);
  syncTopBar();
  $('game-version').textContent = 'QOR Zarore · not built yet';
  show('home');
}

/* Rebuild */

async function rebuildFromSettings() {
  if (!flow.inst) return;
  flow.startRebuildSetup((await askOr('extracted_files', { install: flow.inst.install }, false)) === true);
  choicesFromInstall();
  renderFound();
  show('files');
}

/* Cheats */

function cheatSwitches() {
  return [...document.querySelectorAll('[data-cheat]')];
}

function drawCheats(answer) {
  const running = !!(answer && answer.running === true);
  const on = answer && Array.isArray(answer.on) ? answer.on : [];
  for (const s of cheatSwitches()) {
    setToggle(s, on.includes(s.dataset.cheat));
    s.disabled = running;
  }
  $('cheats-note').textContent = cheatsNote(running, !flow.inst || stateChoice(flow.inst, 'cheats'));
}

function askCheats() {
  return ask('game_cheats', { install: flow.inst.install, saves: flow.inst.saves });
}

async function loadCheats() {
  if (!flow.inst) return;
  drawCheats(await askCheats().catch(() => null));
}

function showCheats() {
  show('cheats');
  return loadCheats();
}

async function flipCheat(toggle) {
  const inst = flow.inst;
  if (!inst) return;
  const on = toggle.getAttribute('aria-checked') !== 'true';
  try {
    await ask('set_game_cheat', { install: inst.install, saves: inst.saves, key: toggle.dataset.cheat, on });
    setToggle(toggle, on);
  } catch (e) {
    popup('Cheats', errorText(e));
    await loadCheats();
  }
}

// A game started some other way sends no `played`: this look locks and unlocks the switches.
async function lookAtCheats() {
  if (!flow.inst || !onScreen('cheats')) return;
  const answer = await askCheats().catch(() => null);
  if (!answer || !onScreen('cheats')) return;
  const first = cheatSwitches()[0];
  if (first && (answer.running === true) !== first.disabled) drawCheats(answer);
}

/* Buttons that open other features */

function setUpSettings() {
  $('settings-back').addEventListener('click', () => (flow.inst ? showReady() : show(liteFrom)));
  $('page-prev').addEventListener('click', () => settingsPage(settingsAt - 1));
  $('page-next').addEventListener('click', () => settingsPage(settingsAt + 1));
  for (const [id, key] of STATE_SWITCHES) $(id).addEventListener('click', () => flipStateSwitch(id, key));
  for (const [id, key] of SHORTCUT_SWITCHES) $(id).addEventListener('click', () => flipShortcut(id, key));
  const onPlay = (b) => chooseOnPlay(b.dataset.onplay);
  for (const b of document.querySelectorAll('[data-onplay]')) b.addEventListener('click', () => onPlay(b));
  arrowKeys(document.querySelector('[aria-labelledby="onplay-label"]'), '[data-onplay]', onPlay);
  const move = (b) => runBusy(b, 'move saves', () => moveSaves(b.dataset.move));
  for (const b of document.querySelectorAll('[data-move]')) b.addEventListener('click', () => move(b));
  arrowKeys(document.querySelector('[aria-labelledby="move-label"]'), '[data-move]', move);
  startsWork($('set-full'), 'full screen', flipFullScreen);
  $('set-open-install').addEventListener('click', () => {
    const inst = flow.inst;
    if (inst) askOr('open_folder', { install: inst.install, which: 'install', saves: inst.saves }, null);
  });
  startsWork($('set-free'), 'free space', openFreePopup);
  $('set-rebuild').addEventListener('click', () => openRebuildOptions());
  startsWork($('set-rebuild-now'), 'rebuild setup', rebuildFromSettings);
  startsWork($('set-uninstall'), 'uninstall', openUninstall);
  $('un-no').addEventListener('click', () => $('uninstall-dlg').close());
  startsWork($('un-yes'), 'uninstall now', uninstallNow);
  startsWork($('set-check'), 'check updates', checkNow);
  startsWork($('set-file-zip'), 'game from file', gameFromFile);
  $('set-cheats-manage').addEventListener('click', showCheats);
  for (const s of cheatSwitches()) startsWork(s, 'cheat ' + s.dataset.cheat, () => flipCheat(s));
  $('cheats-back').addEventListener('click', () => showSettings());
  setInterval(lookAtCheats, CHEATS_LOOK_MS);
}
