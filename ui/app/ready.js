// Ready: the built game in a sidebar with Play, and a band of play statistics
// over the Overview, Screenshots, Mods and DLC tabs. Every picture is the
// player's own (the icon made from their files, their screenshots), shown
// through the asset protocol; a picture it refuses simply shows none.

const NEWS = {
  version: '1.6.2',
  lines: [
    'Settings > Updates: Update game from file takes a game update zip you already have',
    'Free up space shows the space used once there is nothing left to free',
    'Settings > Cheats: Manage is a link',
  ],
};
const ICON_KEY = 'qor_icon_';
const ICON_WAIT_MS = 250;
const UPDATE_WAIT_MS = 3000;
const RECENT_SHOTS = 8;

// Bytes the install could free; Settings notes it too (noteReclaimable).
let reclaimable = 0;
let crash = null;
let readyTab = 'overview';
let bandPath = null;
let readyDrawn = 0;

function assetAddress(path) {
  return bridge && typeof bridge.convertFileSrc === 'function' ? bridge.convertFileSrc(path) : '';
}

function noteReclaimable(bytes) {
  reclaimable = typeof bytes === 'number' ? bytes : 0;
}

function reclaimableBytes() {
  return reclaimable;
}

function waitMs(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A promise's answer, or the fallback when it takes longer than ms.
function withinMs(promise, ms, fallback) {
  return Promise.race([promise, waitMs(ms).then(() => fallback)]);
}

/* Pictures */

// Shows the icon; a new picture is awaited until decoded or 250 ms have passed.
function showIcon(path) {
  const img = $('game-icon');
  if (!path) {
    img.hidden = true;
    delete img.dataset.path;
    return Promise.resolve();
  }
  img.hidden = false;
  if (img.dataset.path === path) return Promise.resolve();
  img.dataset.path = path;
  img.src = assetAddress(path);
  const decoded = typeof img.decode === 'function' ? img.decode().catch(() => {}) : Promise.resolve();
  return Promise.race([decoded, waitMs(ICON_WAIT_MS)]);
}

function fadeInBand(img) {
  requestAnimationFrame(() => img.classList.add('shown'));
}

function updateBand(picture, blurred) {
  const img = $('band-img');
  if (!picture) {
    img.hidden = true;
    img.removeAttribute('src');
    bandPath = null;
    return;
  }
  img.classList.toggle('blurred', !!blurred);
  img.hidden = false;
  if (bandPath === picture) return;
  bandPath = picture;
  img.classList.remove('shown');
  img.src = assetAddress(picture);
  if (img.complete && img.naturalWidth > 0) fadeInBand(img);
}

function shotButton(path) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'shot';
  button.title = 'Open';
  const img = document.createElement('img');
  img.loading = 'lazy';
  img.alt = 'Screenshot';
  img.addEventListener('error', () => img.classList.add('refused'));
  img.src = assetAddress(path);
  button.appendChild(img);
  button.addEventListener('click', () => {
    if (flow.inst) askOr('open_shot', { install: flow.inst.install, path }, null);
  });
  return button;
}

/* The screen's parts */

function showNews(version, lines) {
  $('news-title').textContent = "What's new in " + version;
  $('news-list').replaceChildren(...lines.map(chip));
}

function drawNews(info, drawn) {
  showNews(NEWS.version, NEWS.lines);
  const built = builtVersion(info.version);
  askOr('game_news', { install: flow.inst.install }, null).then((answer) => {
    if (drawn !== readyDrawn || !Array.isArray(answer) || typeof answer[0] !== 'string') return;
    const items = newsItems(answer[1]);
    if (built && answer[0] === built && items.length) showNews(answer[0], items);
  });
}

function drawShots(info) {
  const shots = Array.isArray(info.shots) ? info.shots.filter((s) => typeof s === 'string') : [];
  const count = typeof info.shotCount === 'number' ? info.shotCount : shots.length;
  $('recent').hidden = shots.length === 0;
  $('no-shots').hidden = shots.length > 0;
  $('see-all').textContent = 'See all ' + count;
  $('recent-grid').replaceChildren(...shots.slice(0, RECENT_SHOTS).map(shotButton));
  $('shot-grid').replaceChildren(...shots.map(shotButton));
  $('shots-line').textContent = shotsLine(shots.length, count);
  return shots;
}

function drawStats(info) {
  $('stat-last').textContent = lastPlayedWords(info.lastPlayed, new Date());
  $('stat-time').textContent = playTimeWords(info.playSecs);
  $('stat-shots').textContent = String(typeof info.shotCount === 'number' ? info.shotCount : 0);
}

function drawFreeRow(info) {
  noteReclaimable(info.reclaimable);
  const row = freeRow(reclaimable, info.used);
  $('row-free-label').textContent = row.label;
  $('row-free').textContent = gb(row.bytes);
  $('free-btn').disabled = !row.canFree;
}

function drawReady(info, drawn) {
  const install = flow.inst.install;
  if (typeof info.icon === 'string' && info.icon) {
    storageSet(ICON_KEY + install, info.icon);
    flow.changeInstall({ icon: info.icon });
  }
  const inst = flow.inst;
  showIcon(inst.icon || null);
  drawStats(info);
  $('built-text').textContent = builtLine(info.version);
  setGameVersion(info);
  showUpdates(info);
  drawNews(info, drawn);
  const shots = drawShots(info);
  if (shots.length) updateBand(shots[0], false);
  else updateBand(inst.icon || null, true);
  renderModsDlc(info);
  drawFreeRow(info);
  $('offer').hidden = inst.originalsOffered === true;
}

// Draws and shows the screen; the stats keep their last values until the install answers.
// Answers the install facts it drew, or null.
async function showReady() {
  if (!flow.inst) return null;
  const drawn = ++readyDrawn;
  const install = flow.inst.install;
  const known = flow.inst.icon || storageGet(ICON_KEY + install);
  if (known) {
    await showIcon(known);
    updateBand(known, true);
  }
  show('ready');
  showTab(readyTab);
  const info = await askOr('install_info', { install }, null);
  if (drawn !== readyDrawn || !info || typeof info !== 'object' || !flow.inst || flow.inst.install !== install) return null;
  drawReady(info, drawn);
  return info;
}

function tabButtons() {
  return document.querySelectorAll('[data-tab]');
}

function showTab(name) {
  readyTab = name;
  for (const b of tabButtons()) b.setAttribute('aria-selected', b.dataset.tab === name ? 'true' : 'false');
  rovingTabStop(tabButtons(), (b) => b.dataset.tab === name);
  for (const panel of document.querySelectorAll('[data-panel]')) panel.hidden = panel.dataset.panel !== name;
}

/* Popups */

// The free-space popup, from Ready's row and from Settings: one at a time.
async function openFreePopup() {
  if (!flow.inst) return;
  const size = gb(reclaimable);
  $('free-title').textContent = 'Free up ' + size + '?';
  $('free-yes').textContent = 'Free up ' + size;
  const install = flow.inst.install;
  if (!(await confirmPopup($('free'), $('free-yes'), $('free-no')))) return;
  await ask('free_space', { install }).then(
    () => (onScreen('settings') ? showSettings() : showReady()),
    () => {},
  );
}

function originalsAnswered() {
  const inst = flow.changeInstall({ originalsOffered: true });
  $('offer').hidden = true;
  if (inst) askOr('save_state', { state: inst }, null);
}

function originalRow(file) {
  const li = document.createElement('li');
  li.textContent = String(file.path) + ' · ' + gb(Number(file.size) || 0);
  li.title = String(file.path);
  return li;
}

// The offer's Delete: the popup, then the delete; the work runs once.
async function offerDelete() {
  if (!flow.inst) return;
  let files;
  try {
    files = await ask('originals', { state: flow.inst });
  } catch {
    return;
  }
  const list = (Array.isArray(files) ? files : []).filter((f) => f && typeof f.path === 'string');
  const total = list.reduce((sum, f) => sum + (Number(f.size) || 0), 0);
  $('originals-list').replaceChildren(...list.map(originalRow));
  $('originals-yes').textContent = 'Delete ' + gb(total);
  if (!(await confirmPopup($('originals-dlg'), $('originals-yes'), $('originals-no')))) return;
  await ask('delete_originals', { state: flow.inst }).catch((e) => popup('Something went wrong', errorText(e)));
  originalsAnswered();
}

function onGameCrashed(payload) {
  crash = payload;
  const dlg = $('crash-dlg');
  if (dlg.open) return;
  openModal(dlg);
  $('crash-yes').focus();
}

/* Play */

function appliedTheme() {
  const id = typeof appliedThemeId === 'function' ? appliedThemeId() : null;
  return id || 'derira';
}

function playArgs() {
  const inst = flow.inst;
  return {
    install: inst.install,
    mods: stateChoice(inst, 'mods'),
    showLog: stateChoice(inst, 'showLog'),
    onPlay: onPlayOf(inst),
    controlsHint: stateChoice(inst, 'controlsHint'),
    cheats: stateChoice(inst, 'cheats'),
    theme: appliedTheme(),
    disabledMods: Array.isArray(inst.disabledMods) ? inst.disabledMods : [],
  };
}

// Starts the game and answers once it has ended (`played`), so that Play
// stays off all the while: one copy of the game at a time. With onPlay
// "close" the launcher ends while the game runs, and the answer never comes.
// A game that does not start rejects with the back end's text.
async function playUntilEnded(args) {
  const ended = flow.startGame();
  if (!ended) return;
  const button = $('play');
  button.disabled = true;
  try {
    await ask('play', args);
    $('stat-last').textContent = 'Today';
    await ended;
  } finally {
    flow.endGame();
    button.disabled = false;
    focusWhereLost(button);
  }
}

async function playGame() {
  if (!flow.inst) return;
  if (addonKeysNeeded()) {
    showTab('dlc');
    popup(
      'Tamberlin 4++ Upgrade needs prod.keys',
      'The Tamberlin 4++ Upgrade needs prod.keys once to unpack its files. Choose your prod.keys on the DLC tab.',
    );
    return;
  }
  try {
    await playUntilEnded(playArgs());
  } catch (e) {
    popup('Something went wrong', errorText(e));
  }
}

function showWindow() {
  const win = bridge && bridge.window;
  if (!win) return;
  Promise.resolve(win.show && win.show())
    .then(() => win.setFocus && win.setFocus())
    .catch((e) => console.warn(errorText(e)));
}

// Start-up with the open-straight-into-the-game choice: the window stays hidden
// and shows when the game closes, or at once when the game cannot start.
async function straightToGame() {
  try {
    const info = await showReady();
    const version = info && typeof info.version === 'string' ? info.version : '';
    if (!version || addonKeysNeeded()) throw new Error('not ready to play');
    const offers = await withinMs(askOr('check_updates', { install: flow.inst.install, built: version }, null), UPDATE_WAIT_MS, null);
    await runBusy($('play'), 'play', () => playUntilEnded({ ...playArgs(), onPlay: 'hide', updateNotice: updateNotice(offers) }));
  } catch (e) {
    console.warn('straight to the game: ' + errorText(e));
    showWindow();
  }
}

function setUpReady() {
  startsWork($('play'), 'play', playGame);
  for (const b of tabButtons()) b.addEventListener('click', () => showTab(b.dataset.tab));
  arrowKeys(document.querySelector('.tabs'), '[data-tab]', (b) => showTab(b.dataset.tab), true);
  $('row-mods').addEventListener('click', () => showTab('mods'));
  $('row-dlc').addEventListener('click', () => showTab('dlc'));
  $('see-all').addEventListener('click', () => showTab('shots'));
  for (const b of document.querySelectorAll('[data-open]')) {
    b.addEventListener('click', () => {
      const inst = flow.inst;
      if (inst) askOr('open_folder', { install: inst.install, which: b.dataset.open, saves: inst.saves }, null);
    });
  }
  $('news-more').addEventListener('click', () => askOr('open_project_page', {}, null));
  startsWork($('free-btn'), 'free space', openFreePopup);
  $('offer-keep').addEventListener('click', () => flow.inst && !flow.busy('delete originals') && originalsAnswered());
  startsWork($('offer-delete'), 'delete originals', offerDelete);
  $('crash-no').addEventListener('click', () => $('crash-dlg').close());
  $('crash-yes').addEventListener('click', () => {
    $('crash-dlg').close();
    openReport(crash);
  });
  const band = $('band-img');
  band.addEventListener('load', () => fadeInBand(band));
  band.addEventListener('error', () => {
    band.hidden = true;
  });
  $('game-icon').addEventListener('error', () => {
    $('game-icon').hidden = true;
    delete $('game-icon').dataset.path;
  });
  showNews(NEWS.version, NEWS.lines);
  showTab(readyTab);
  if (bridge && typeof bridge.listen === 'function') {
    bridge.listen('played', () => {
      flow.endGame();
      if (flow.inst && onScreen('ready')) showReady();
    });
    bridge.listen('game-crashed', (e) => onGameCrashed(e ? e.payload : null));
  }
}
