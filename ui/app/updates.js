// Update offers: one popup, one offer at a time (a waiting rebuild, then a newer
// launcher, then newer game code), Settings' "Check now" and a game update
// installed from a zip the player has.

// The offers put off with "Later" and the install facts they were asked for
// are the flow's (putOff, offersFor). The offer shown: {key, label, action,
// work}, `work` the key of the work its action runs, or null.
let shownOffer = null;

const REBUILD_MINUTES = 'about 5 minutes';

function updatePopupOpen() {
  const dlg = $('update-dlg');
  return !!(dlg && dlg.open);
}

function closeUpdatePopup() {
  const dlg = $('update-dlg');
  if (dlg.open) dlg.close();
}

// While the shown offer's work runs (here, or started before the popup was
// closed and opened again), both buttons stay off and say what runs.
function drawOfferButtons() {
  const busy = !!shownOffer && !!shownOffer.work && flow.busy(shownOffer.work);
  $('update-later').disabled = busy;
  $('update-btn').disabled = busy;
  if (!shownOffer) return;
  $('update-btn').textContent = busy ? shownOffer.busyLabel || shownOffer.label : shownOffer.label;
}

// Runs an offer's work through the flow (refused while it runs already) and
// keeps the popup's buttons in step; answers the work's promise or null.
function runOfferWork(key, work) {
  return followOfferWork(key, flow.run(key, work));
}

function followOfferWork(key, running) {
  if (!running) return null;
  drawOfferButtons();
  const redraw = () => {
    if (shownOffer && shownOffer.work === key) drawOfferButtons();
  };
  running.then(redraw, redraw);
  return running;
}

// A label of the shown offer's running work ("Installing…").
function offerWorkLabel(key, label) {
  if (shownOffer && shownOffer.work === key && flow.busy(key)) $('update-btn').textContent = label;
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

// Shows an offer unless it was put off or a build runs; answers whether it shows.
function askUpdate(offer, title, text, notes) {
  if (flow.isPutOff(offer.key) || flow.buildRunning) return false;
  const dlg = $('update-dlg');
  dlg.dataset.offer = offer.key;
  $('update-title').textContent = title;
  $('update-text').textContent = text;
  renderNotes(notes);
  shownOffer = offer;
  drawOfferButtons();
  // Later's press may have brought this offer: its buttons now answer this one.
  meaningChanged($('update-btn'), $('update-later'));
  openModal(dlg);
  $('update-btn').focus();
  return true;
}

function failedUpdate(title) {
  return (e) => {
    closeUpdatePopup();
    popup(title, errorText(e));
  };
}

// Downloads a game-code release into the install's builder folder; one
// download of a version at a time: a second start answers null.
function downloadGameCode(install, g) {
  return flow.run('download game ' + g.version, () =>
    ask('download_game_update', {
      install,
      version: g.version,
      url: g.url,
      sha256: g.sha256,
      notes: typeof g.notes === 'string' ? g.notes : '',
    }),
  );
}

// The installer form: the launcher downloads its installer and runs it.
function installerForm(l) {
  return !!l.sha256 && !l.portable && !flow.LINUX;
}

function launcherText(l) {
  if (installerForm(l)) {
    return (
      'A new launcher is out: ' + gb(l.size) +
      ' to download. The launcher closes, installs it and opens again; your game and saves stay.'
    );
  }
  if (flow.LINUX) {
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
    const work = 'download launcher ' + l.version;
    const install = () => {
      const running = runOfferWork(work, async () => {
        await ask('download_launcher_update', { version: l.version, url: l.url, sha256: l.sha256 });
        offerWorkLabel(work, 'Installing…');
        await ask('run_launcher_update', {});
      });
      if (running) running.catch(failedUpdate('Launcher update'));
    };
    return askUpdate({ key, label: 'Update', busyLabel: 'Downloading…', action: install, work }, title, launcherText(l), l.notes);
  }
  const download = () => {
    closeUpdatePopup();
    ask('open_release_page', { url: l.page }).catch((e) => console.warn('open_release_page: ' + errorText(e)));
  };
  return askUpdate({ key, label: 'Download', action: download, work: null }, title, launcherText(l), l.notes);
}

function offerRebuild(found) {
  const work = 'rebuild ' + found.rebuild;
  const rebuild = () =>
    runOfferWork(work, async () => {
      closeUpdatePopup();
      choicesFromInstall();
      await loadOptions();
      show('build');
      await startBuild('update');
    });
  return askUpdate(
    { key: 'rebuild ' + found.rebuild, label: 'Rebuild', action: rebuild, work },
    'Game update ' + found.rebuild + ' is ready',
    'Rebuild the game to play it. It takes ' + REBUILD_MINUTES + '; your saves stay as they are.',
    found.rebuild_notes,
  );
}

function offerGame(g, info) {
  const work = 'download game ' + g.version;
  const update = () => {
    const running = followOfferWork(work, downloadGameCode(info.install, g));
    if (running) running.then(() => showUpdates(info), failedUpdate('Game update'));
  };
  return askUpdate(
    { key: 'game ' + g.version, label: 'Update', busyLabel: 'Downloading…', action: update, work },
    'Game update ' + g.version,
    'A new version of the game is out: ' + gb(g.size) + ' to download, then a rebuild of ' + REBUILD_MINUTES + '.',
    g.notes,
  );
}

function installOf(info) {
  if (info && typeof info.install === 'string') return info.install;
  return flow.inst ? flow.inst.install : '';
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
  flow.offersFor(facts);
  if (!found) return;
  if (found.rebuild && offerRebuild(found)) return;
  if (found.launcher && offerLauncher(found.launcher)) return;
  if (found.game) offerGame(found.game, facts);
}

function newerLauncher() {
  return ask('check_updates', { install: flow.options.install || '', built: '' }).then(
    (answer) => (answer && answer.launcher) || null,
    () => null,
  );
}

// The home screen's offer of a newer launcher: "Later" there ends the chain.
function offerLauncherAlone(l) {
  flow.offersFor(null);
  return offerLauncher(l);
}

function laterUpdate() {
  flow.putOff($('update-dlg').dataset.offer);
  closeUpdatePopup();
  if (flow.updatesFor) showUpdates(flow.updatesFor);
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
  if (!flow.inst) return checkBeforeBuild(done);
  const install = flow.inst.install;
  const info = await askOr('install_info', { install }, { install });
  const found = await askOr('check_updates', { install, built: builtOf(info), fresh: true }, null);
  done();
  if (!found) return;
  flow.offerAllAgain();
  if (found.rebuild || found.game || found.launcher) return showUpdates({ ...info, install });
  offlineLine(found, 'Everything is up to date');
}

async function checkBeforeBuild(done) {
  const found = await askOr('check_updates', { install: flow.options.install || '', built: '', fresh: true }, null);
  done();
  if (!found) return;
  flow.offerAllAgain();
  flow.offersFor(null);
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
  const install = flow.inst ? flow.inst.install : flow.options.install || '';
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
  if (flow.inst) {
    const info = await askOr('install_info', { install }, null);
    if (info) showUpdates({ ...info, install });
    return;
  }
  popup('Game installed', 'Game ' + version + ' is installed. The first build uses it.');
}

function setUpUpdates() {
  $('update-later').addEventListener('click', laterUpdate);
  $('update-btn').addEventListener('click', () => {
    if (shownOffer && !$('update-btn').disabled) shownOffer.action();
  });
}
