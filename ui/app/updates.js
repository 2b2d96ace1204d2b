// Update offers: one popup, one offer at a time (a waiting rebuild, then a newer
// launcher, then newer game code), Settings' "Check now" and a game update
// installed from a zip the player has.

// Offer keys put off with "Later" in this run of the page.
const laterFor = new Set();
// The install facts of the last showUpdates, so "Later" can go on to the next
// offer; null ends the chain there.
let updatesFor = null;
// The action of the offer shown.
let updateAction = null;

const REBUILD_MINUTES = 'about 5 minutes';

function updatePopupOpen() {
  const dlg = $('update-dlg');
  return !!(dlg && dlg.open);
}

function closeUpdatePopup() {
  const dlg = $('update-dlg');
  if (dlg.open) dlg.close();
}

function updateButtonsEnabled(on) {
  $('update-later').disabled = !on;
  $('update-btn').disabled = !on;
}

// Everything from the release notes is set as text.
function renderNotes(markdown) {
  const body = $('update-notes-body');
  body.replaceChildren(...notesBlocks(markdown).map(noteElement));
  $('update-notes').hidden = body.childElementCount === 0;
}

function noteElement(block) {
  if (block.kind === 'list') {
    const ul = document.createElement('ul');
    ul.append(...block.items.map(chip));
    return ul;
  }
  const el = document.createElement(block.kind === 'heading' ? 'h4' : 'p');
  el.textContent = block.text;
  return el;
}

function askUpdate(key, title, text, actionLabel, action, notes) {
  if (laterFor.has(key)) return false;
  const dlg = $('update-dlg');
  dlg.dataset.offer = key;
  $('update-title').textContent = title;
  $('update-text').textContent = text;
  renderNotes(notes);
  $('update-btn').textContent = actionLabel;
  updateAction = action;
  updateButtonsEnabled(true);
  openModal(dlg);
  $('update-btn').focus();
  return true;
}

// Runs the shown offer's download: both buttons stay off until it ends.
async function whileDownloading(label, work) {
  updateButtonsEnabled(false);
  $('update-btn').textContent = label;
  try {
    await work();
  } finally {
    updateButtonsEnabled(true);
  }
}

function failedUpdate(title) {
  return (e) => {
    closeUpdatePopup();
    popup(title, errorText(e));
  };
}

// The installer form: the launcher downloads its installer and runs it.
function installerForm(l) {
  return !!l.sha256 && !l.portable && !LINUX;
}

function launcherText(l) {
  if (installerForm(l)) {
    return (
      'A new launcher is out: ' + gb(l.size) +
      ' to download. The launcher closes, installs it and opens again; your game and saves stay.'
    );
  }
  if (LINUX) {
    return (
      'A new launcher is out. Download QOR-Zarore-Launcher-' + l.version +
      '-x86_64.AppImage, make it executable and use it instead of this one; your game and saves stay.'
    );
  }
  if (l.portable) {
    return (
      'A new launcher is out. Download QOR-Zarore-Launcher-' + l.version +
      '-portable.zip and unpack it over this folder; your game and saves stay.'
    );
  }
  return 'A new launcher is out. Download it and install it over this one; your game and saves stay.';
}

function offerLauncher(l) {
  const key = 'launcher ' + l.version;
  const title = 'Launcher ' + l.version;
  if (installerForm(l)) {
    const install = () =>
      whileDownloading('Downloading…', async () => {
        await ask('download_launcher_update', { version: l.version, url: l.url, sha256: l.sha256 });
        $('update-btn').textContent = 'Installing…';
        await ask('run_launcher_update', {});
      }).catch(failedUpdate('Launcher update'));
    return askUpdate(key, title, launcherText(l), 'Update', install, l.notes);
  }
  const download = () => {
    closeUpdatePopup();
    ask('open_release_page', { url: l.page }).catch((e) => console.warn('open_release_page: ' + errorText(e)));
  };
  return askUpdate(key, title, launcherText(l), 'Download', download, l.notes);
}

function offerRebuild(found) {
  const rebuild = async () => {
    closeUpdatePopup();
    choicesFromInstall();
    await loadOptions();
    show('build');
    startBuild('update');
  };
  return askUpdate(
    'rebuild ' + found.rebuild,
    'Game update ' + found.rebuild + ' is ready',
    'Rebuild the game to play it. It takes ' + REBUILD_MINUTES + '; your saves stay as they are.',
    'Rebuild',
    rebuild,
    found.rebuild_notes,
  );
}

function offerGame(g, info) {
  const update = () =>
    whileDownloading('Downloading…', () =>
      ask('download_game_update', {
        install: info.install,
        version: g.version,
        url: g.url,
        sha256: g.sha256,
        notes: g.notes,
      }),
    ).then(() => showUpdates(info), failedUpdate('Game update'));
  return askUpdate(
    'game ' + g.version,
    'Game update ' + g.version,
    'A new version of the game is out: ' + gb(g.size) + ' to download, then a rebuild of ' + REBUILD_MINUTES + '.',
    'Update',
    update,
    g.notes,
  );
}

function installOf(info) {
  if (info && typeof info.install === 'string') return info.install;
  return inst ? inst.install : '';
}

function builtOf(info) {
  return info && typeof info.version === 'string' ? info.version : '';
}

// The offers for a built install, one at a time in their order.
async function showUpdates(info) {
  let found;
  try {
    found = await ask('check_updates', { install: installOf(info), built: builtOf(info) });
  } catch {
    return;
  }
  const facts = { ...(info || {}), install: installOf(info) };
  updatesFor = facts;
  if (!found) return;
  if (found.rebuild && offerRebuild(found)) return;
  if (found.launcher && offerLauncher(found.launcher)) return;
  if (found.game) offerGame(found.game, facts);
}

function newerLauncher() {
  return ask('check_updates', { install: options.install || '', built: '' }).then(
    (answer) => (answer && answer.launcher) || null,
    () => null,
  );
}

function laterUpdate() {
  const key = $('update-dlg').dataset.offer;
  if (key) laterFor.add(key);
  closeUpdatePopup();
  if (updatesFor) showUpdates(updatesFor);
}

/* Settings' Updates card */

function updateLine(text) {
  const line = $('set-update-line');
  if (line) line.textContent = text;
}

function offlineLine(found, upToDate) {
  updateLine(found.offline ? "Couldn't reach GitHub. Try again later." : upToDate);
}

async function checkNow() {
  const button = $('set-check');
  if (button) {
    button.disabled = true;
    button.textContent = 'Checking…';
  }
  const done = () => {
    if (!button) return;
    button.disabled = false;
    button.textContent = 'Check now';
  };
  if (!inst) return checkBeforeBuild(done);
  const info = await askOr('install_info', { install: inst.install }, { install: inst.install });
  const found = await askOr('check_updates', { install: inst.install, built: builtOf(info), fresh: true }, null);
  done();
  if (!found) return;
  laterFor.clear();
  if (found.rebuild || found.game || found.launcher) return showUpdates({ ...info, install: inst.install });
  offlineLine(found, 'Everything is up to date');
}

async function checkBeforeBuild(done) {
  const found = await askOr('check_updates', { install: options.install || '', built: '', fresh: true }, null);
  done();
  if (!found) return;
  laterFor.clear();
  updatesFor = null;
  if (found.launcher && offerLauncher(found.launcher)) return;
  offlineLine(found, 'This launcher is up to date');
}

async function gameFromFile() {
  const path = await choosePath({
    title: 'Game update zip',
    multiple: false,
    directory: false,
    filters: [{ name: 'Game update zip', extensions: ['zip'] }],
  });
  if (!path) return;
  const install = inst ? inst.install : options.install || '';
  if (!install) {
    popup('Update game from file', 'Choose the install folder first.');
    return;
  }
  updateLine('Installing the game file…');
  let version;
  try {
    version = await ask('install_game_file', { install, path });
  } catch (e) {
    updateLine('The game file was not installed');
    popup("Game file wasn't installed", errorText(e));
    return;
  }
  updateLine('Game ' + version + ' is installed from a file');
  if (inst) {
    const info = await askOr('install_info', { install }, null);
    if (info) showUpdates({ ...info, install });
    return;
  }
  popup('Game installed', 'Game ' + version + ' is installed. The first build uses it.');
}

function setUpUpdates() {
  $('update-later').addEventListener('click', laterUpdate);
  $('update-btn').addEventListener('click', () => {
    if (updateAction) updateAction();
  });
}
