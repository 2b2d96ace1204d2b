// Options: the build's choices, the install folder and the system override.
// The choices are the flow's (options, the card's answer); this screen keeps
// what it only draws: the free space, the builder folder and the home folder.

let spaceFree = null;
let bundled = false;
let homeDir = null;
let spaceAsked = 0;

// The build reuses the game files already in this same install folder.
function reusesGameFiles() {
  return flow.usingFound() && !!flow.inst && sameFolder(flow.options.install, flow.inst.install, flow.LINUX);
}

function neededBytes() {
  return diskNeeded(flow.options, flow.rtx, bundled, flow.LINUX, reusesGameFiles());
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
  const offLimits = !!row.needsRtx && !flow.rtx;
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
  setToggle(toggle, offLimits ? false : !!flow.options[row.key]);
  toggle.addEventListener('click', () => {
    flow.setOption(row.key, !flow.options[row.key]);
    renderSwitches();
    renderSummary();
  });
  item.append(words, toggle);
  return item;
}

function renderSwitches() {
  keepFocus($('switches'), () => $('switches').replaceChildren(...switchRows(flow.LINUX, flow.rtx, bundled).map(switchRow)));
}

function saveRadios() {
  return document.querySelectorAll('[data-saves]');
}

function renderSaves() {
  const saves = flow.options.saves;
  for (const b of saveRadios()) b.setAttribute('aria-checked', b.dataset.saves === saves ? 'true' : 'false');
  rovingTabStop(saveRadios(), (b) => b.dataset.saves === saves);
}

function chooseSaves(button) {
  flow.setOption('saves', button.dataset.saves);
  renderSaves();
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
  const { install } = flow.options;
  const dir = $('install-dir');
  dir.value = install;
  dir.title = install;
  showPathEnds(dir.parentElement);
  const mb = downloadMB(flow.options, flow.rtx, bundled, flow.LINUX);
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
  return askOr('disk_space', { path: flow.options.install }, null).then((answer) => {
    if (asked !== spaceAsked) return;
    spaceFree = answer && typeof answer === 'object' ? answer : null;
    renderSummary();
  });
}

function systemName(linux) {
  return linux ? 'Linux' : 'Windows';
}

function renderOsLine() {
  const chosenOs = flow.osChosen;
  textWithBold($('os-line-text'), 'System: ', systemName(flow.LINUX), ' · ' + (chosenOs ? 'set by you' : 'detected'));
  const button = $('os-override');
  button.textContent = chosenOs ? 'Use detected' : 'Override';
  button.title = chosenOs
    ? 'Back to ' + systemName(flow.DETECTED_LINUX) + ', the detected system'
    : 'Use ' + systemName(!flow.LINUX) + ' folder names instead';
}

// The system override; storage may not keep it, then it lasts for this run.
function switchSystem() {
  const stored = flow.switchSystem(homeDir);
  if (stored) storageSet(OS_KEY, stored);
  else storageRemove(OS_KEY);
  applyOs();
  renderOsLine();
  renderSwitches();
  refreshSpace();
}

// The graphics card is asked once a run.
let cardAsked = false;

async function loadOptions() {
  renderOsLine();
  renderSwitches();
  renderSaves();
  refreshSpace();
  if (cardAsked) return;
  cardAsked = true;
  const card = cardOf(await askOr('gpu_names', {}, []));
  flow.setCard(card.rtx);
  renderCard(card.name);
  renderSwitches();
  renderSummary();
}

// Puts the built install's remembered choices back into the setup.
function choicesFromInstall() {
  if (flow.choicesFromInstall()) renderFields();
}

function openRebuildOptions() {
  flow.setOptionsFromPlay(true);
  choicesFromInstall();
  show('options');
  return loadOptions();
}

async function oldCopyBytes(inst) {
  const sizes = await askOr('uninstall_info', { install: inst.install, saves: inst.saves }, null);
  const size = (name) => (sizes && typeof sizes[name] === 'number' ? sizes[name] : 0);
  const savesInFolder = inst.saves === 'install';
  return size('game') + size('shots') + size('mods') + (savesInFolder ? size('saves') : 0);
}

// The new-folder popup for a rebuild into another folder: true to go on.
async function confirmNewFolder(next) {
  const inst = flow.inst;
  const total = await oldCopyBytes(inst);
  $('newfolder-text').textContent =
    'The game is built again in ' + next + '. The old copy stays in ' + inst.install +
    ' and keeps taking up ' + gb(total) + ': delete that folder yourself when the new one works.';
  $('newfolder-saves').textContent =
    inst.saves === 'install'
      ? 'Your saves, settings, screenshots and mods are in the old folder and the new copy starts without them. Copy them across before you delete it.'
      : 'Your screenshots and mods are in the old folder. Copy them across before you delete it. Your saves are safe in ' + flow.SAVES_PLACE + '.';
  return confirmPopup($('newfolder-dlg'), $('newfolder-yes'), $('newfolder-no'));
}

async function pickInstallFolder() {
  const chosenFolder = await choosePath({ title: 'Install to', directory: true, multiple: false, filters: [] });
  if (chosenFolder === null) return;
  const inst = flow.inst;
  let next = withTail(chosenFolder, flow.LINUX);
  if ((flow.rebuildFlow || flow.optionsFromPlay) && inst && inst.install) {
    const place = placeAgainst(chosenFolder, next, inst.install, flow.LINUX);
    if (place === 'same') {
      next = inst.install;
    } else if (place === 'inside') {
      popup('Choose another folder', 'That is inside your game folder. Deleting the old copy would delete the new one too.');
      return;
    } else if (!(await confirmNewFolder(next))) {
      return;
    }
  }
  flow.chooseInstallFolder(next);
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
  if (flow.options.install === install) flow.chooseInstallFolder(moved);
  if (flow.inst && flow.inst.install === install) {
    const state = await askOr('load_state', {}, null);
    const inst = state && typeof state === 'object' ? flow.setInstall(state) : flow.changeInstall({ install: moved });
    if (inst && (inst.desktop || inst.startMenu)) await askOr('make_shortcuts', { state: inst }, null);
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
  if (driveShort() || flow.buildRunning) return;
  startBuild(flow.readyToBuild());
}

function askHomeFolder() {
  const path = bridge && bridge.path;
  if (!path || typeof path.homeDir !== 'function') return;
  Promise.resolve(path.homeDir()).then(
    (home) => {
      if (typeof home !== 'string' || home === '') return;
      homeDir = home;
      if (flow.options.install !== '') return;
      flow.chooseInstallFolder(defaultInstall(flow.LINUX, homeDir));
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
    if (flow.optionsFromPlay) {
      flow.setOptionsFromPlay(false);
      showSettings();
    } else {
      show('check');
    }
  });
  startsWork($('install-change'), 'change install', pickInstallFolder);
  $('os-override').addEventListener('click', switchSystem);
  for (const b of saveRadios()) b.addEventListener('click', () => chooseSaves(b));
  arrowKeys(document.querySelector('.saves-choice'), '[data-saves]', chooseSaves);
  $('build-go').addEventListener('click', buildGo);
  renderOsLine();
  renderSwitches();
  renderSaves();
  renderSummary();
  askHomeFolder();
  askBuilderFolder();
}
