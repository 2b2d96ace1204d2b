// Options: the build's choices, the install folder and the system override.

let options = {
  fsr: true,
  dlss: false,
  freeUp: false,
  desktop: true,
  startMenu: false,
  install: defaultInstall(LINUX, null),
  saves: 'install',
};
let rtx = false;
let spaceFree = null;
let bundled = false;
let homeDir = null;
let optionsLoaded = false;
let optionsFromPlay = false;
// This flow took the built install's choices (a rebuild), so its DLSS choice stands.
let choicesFromBuilt = false;
// The system override as chosen in this run; storage may not keep it.
let osChosen = storedOs();
let spaceAsked = 0;

function dlssChosen() {
  return !!options.dlss && rtx;
}

// The build reuses the game files already in this same install folder.
function reusesGameFiles() {
  return usingFound() && !!inst && sameFolder(options.install, inst.install, LINUX);
}

function neededBytes() {
  return diskNeeded(options, rtx, bundled, LINUX, reusesGameFiles());
}

function driveShort() {
  return !!spaceFree && typeof spaceFree.free === 'number' && spaceFree.free < neededBytes();
}

function renderCard(name) {
  const line = $('gpu-name');
  if (name) textWithBold(line, 'Your graphics card: ', name);
  else line.textContent = 'No graphics card found';
  line.title = name || '';
}

function switchRow(row) {
  const offLimits = !!row.needsRtx && !rtx;
  const item = document.createElement('div');
  item.className = 'switch-row' + (offLimits ? ' off-limits' : '');
  const words = titleAndNote('div', row.title, row.note);
  words.className = 'switch-words';
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'toggle';
  toggle.id = 'opt-' + row.key;
  toggle.setAttribute('role', 'switch');
  toggle.setAttribute('aria-label', row.title);
  toggle.disabled = offLimits;
  setToggle(toggle, offLimits ? false : !!options[row.key]);
  toggle.addEventListener('click', () => {
    options[row.key] = !options[row.key];
    renderSwitches();
    renderSummary();
  });
  item.append(words, toggle);
  return item;
}

function renderSwitches() {
  keepFocus($('switches'), () => $('switches').replaceChildren(...switchRows(LINUX, rtx, bundled).map(switchRow)));
}

function renderSaves() {
  for (const b of document.querySelectorAll('[data-saves]')) {
    b.setAttribute('aria-checked', b.dataset.saves === options.saves ? 'true' : 'false');
    b.tabIndex = b.dataset.saves === options.saves ? 0 : -1;
  }
}

function renderSpaceLine(short) {
  const line = $('space-line');
  line.classList.toggle('short', short);
  if (!spaceFree || typeof spaceFree.free !== 'number') {
    line.textContent = 'Checking free space…';
    return;
  }
  const drive = typeof spaceFree.drive === 'string' ? spaceFree.drive : '';
  line.textContent = gb(spaceFree.free) + ' free on ' + drive + (short ? ' · not enough' : '');
  line.title = line.textContent;
}

function renderSummary() {
  const short = driveShort();
  const dir = $('install-dir');
  dir.value = options.install;
  dir.title = options.install;
  showPathEnds(dir.parentElement);
  const mb = downloadMB(options, rtx, bundled, LINUX);
  $('sum-download').textContent = mb ? 'About ' + mb + ' MB' : 'Nothing';
  $('sum-disk').textContent = 'About ' + gb(neededBytes());
  renderSpaceLine(short);
  setPrimary($('build-go'), 'Build my game', short ? 'not enough space' : '');
  $('options-note').textContent = short ? 'Choose a folder on a drive with more space.' : '';
}

// Answers that arrive after a newer question are dropped.
function refreshSpace() {
  const asked = ++spaceAsked;
  spaceFree = null;
  renderSummary();
  return askOr('disk_space', { path: options.install }, null).then((answer) => {
    if (asked !== spaceAsked) return;
    spaceFree = answer && typeof answer === 'object' ? answer : null;
    renderSummary();
  });
}

function systemName(linux) {
  return linux ? 'Linux' : 'Windows';
}

function renderOsLine() {
  textWithBold($('os-line-text'), 'System: ', systemName(LINUX), ' · ' + (osChosen ? 'set by you' : 'detected'));
  const button = $('os-override');
  button.textContent = osChosen ? 'Use detected' : 'Override';
  button.title = osChosen
    ? 'Back to ' + systemName(DETECTED_LINUX) + ', the detected system'
    : 'Use ' + systemName(!LINUX) + ' folder names instead';
}

function switchSystem() {
  const wasDefault = options.install === '' || options.install === defaultInstall(LINUX, homeDir);
  if (osChosen) {
    osChosen = null;
    storageRemove(OS_KEY);
    LINUX = DETECTED_LINUX;
  } else {
    osChosen = LINUX ? 'windows' : 'linux';
    storageSet(OS_KEY, osChosen);
    LINUX = osChosen === 'linux';
  }
  applyOs();
  options.install = folderForSystem(options.install, wasDefault, LINUX, homeDir);
  renderOsLine();
  renderSwitches();
  refreshSpace();
}

async function loadOptions() {
  renderOsLine();
  renderSwitches();
  renderSaves();
  refreshSpace();
  if (optionsLoaded) return;
  optionsLoaded = true;
  const card = cardOf(await askOr('gpu_names', {}, []));
  rtx = card.rtx;
  if (!(choicesFromBuilt && inst)) options.dlss = rtx;
  renderCard(card.name);
  renderSwitches();
  renderSummary();
}

// Puts the built install's remembered choices back into the setup.
function choicesFromInstall() {
  if (!inst) return;
  choicesFromBuilt = true;
  mode = inst.mode === 'folders' ? 'folders' : 'files';
  if (inst.paths && typeof inst.paths === 'object') Object.assign(chosen[mode], inst.paths);
  options.install = inst.install;
  options.saves = inst.saves === 'appdata' ? 'appdata' : 'install';
  options.fsr = !!inst.fsr;
  options.freeUp = !!inst.freeUp;
  options.desktop = !!inst.desktop;
  options.startMenu = !!inst.startMenu;
  if (typeof inst.dlss === 'boolean') options.dlss = inst.dlss;
  renderFields();
}

function openRebuildOptions() {
  optionsFromPlay = true;
  choicesFromInstall();
  show('options');
  return loadOptions();
}

async function oldCopyBytes() {
  const sizes = await askOr('uninstall_info', { install: inst.install, saves: inst.saves }, null);
  const size = (name) => (sizes && typeof sizes[name] === 'number' ? sizes[name] : 0);
  const savesInFolder = inst.saves === 'install';
  return size('game') + size('shots') + size('mods') + (savesInFolder ? size('saves') : 0);
}

// The new-folder popup for a rebuild into another folder: true to go on.
async function confirmNewFolder(next) {
  const total = await oldCopyBytes();
  $('newfolder-text').textContent =
    'The game is built again in ' + next + '. The old copy stays in ' + inst.install +
    ' and keeps taking up ' + gb(total) + ': delete that folder yourself when the new one works.';
  $('newfolder-saves').textContent =
    inst.saves === 'install'
      ? 'Your saves, settings, screenshots and mods are in the old folder and the new copy starts without them. Copy them across before you delete it.'
      : 'Your screenshots and mods are in the old folder. Copy them across before you delete it. Your saves are safe in ' + SAVES_PLACE + '.';
  return confirmPopup($('newfolder-dlg'), $('newfolder-yes'), $('newfolder-no'));
}

async function changeInstall() {
  const chosenFolder = await choosePath({ title: 'Install to', directory: true, multiple: false, filters: [] });
  if (chosenFolder === null) return;
  let next = withTail(chosenFolder, LINUX);
  if ((rebuildFlow || optionsFromPlay) && inst && inst.install) {
    const place = placeAgainst(chosenFolder, next, inst.install, LINUX);
    if (place === 'same') {
      next = inst.install;
    } else if (place === 'inside') {
      popup('Choose another folder', 'That is inside your game folder. Deleting the old copy would delete the new one too.');
      return;
    } else if (!(await confirmNewFolder(next))) {
      return;
    }
  }
  options.install = next;
  refreshSpace();
}

async function moveSlashFolder(install, to) {
  let moved;
  try {
    moved = await ask('move_install_folder', { install });
  } catch (e) {
    popup('Could not move the folder', errorText(e));
    return install;
  }
  if (typeof moved !== 'string' || moved === '') moved = to;
  if (options.install === install) options.install = moved;
  if (inst && inst.install === install) {
    const state = await askOr('load_state', {}, null);
    if (state && typeof state === 'object') inst = state;
    else inst.install = moved;
    if (inst.desktop || inst.startMenu) await askOr('make_shortcuts', { state: inst }, null);
  }
  return moved;
}

// A folder whose name holds a "\" breaks the build on Linux: offer to move it.
async function fixSlashFolder(install) {
  if (!invoke || typeof install !== 'string' || install === '') return install;
  const to = await askOr('install_slash_fix', { install }, null);
  if (typeof to !== 'string' || to === '') return install;
  $('slashfix-text').textContent =
    "Your game folder's name has a \\ in it, which breaks the build on Linux. Move it to " + to + '? Nothing is deleted.';
  if (!(await confirmPopup($('slashfix-dlg'), $('slashfix-yes'), $('slashfix-no')))) return install;
  return moveSlashFolder(install, to);
}

function buildGo() {
  if (driveShort()) return;
  freshFiles = rebuildFlow && foundFiles && !useFound;
  foundFrom = usingFound() && inst && !sameFolder(options.install, inst.install, LINUX) ? inst.install : null;
  startBuild(optionsFromPlay || rebuildFlow ? 'rebuild' : 'first');
  rebuildFlow = false;
}

function askHomeFolder() {
  const path = T && T.path;
  if (!path || typeof path.homeDir !== 'function') return;
  Promise.resolve(path.homeDir()).then(
    (home) => {
      if (typeof home !== 'string' || home === '') return;
      homeDir = home;
      if (options.install !== '') return;
      options.install = defaultInstall(LINUX, homeDir);
      renderSummary();
    },
    (e) => console.warn('home folder: ' + errorText(e)),
  );
}

function askBuilderFolder() {
  askOr('builder_bundled', {}, false).then((answer) => {
    bundled = answer === true;
    renderSwitches();
    renderSummary();
  });
}

function setUpOptions() {
  $('options-back').addEventListener('click', () => {
    if (optionsFromPlay) {
      optionsFromPlay = false;
      showSettings();
    } else {
      show('check');
    }
  });
  $('install-change').addEventListener('click', changeInstall);
  $('os-override').addEventListener('click', switchSystem);
  for (const b of document.querySelectorAll('[data-saves]')) {
    b.addEventListener('click', () => {
      options.saves = b.dataset.saves;
      renderSaves();
    });
  }
  $('build-go').addEventListener('click', buildGo);
  renderOsLine();
  renderSwitches();
  renderSaves();
  renderSummary();
  askHomeFolder();
  askBuilderFolder();
}
