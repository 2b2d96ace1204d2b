// Start-up: the test switches, the first screen, and the set-up of every screen.

function applyTestPaths(text) {
  flow.takeTestPaths(parseTestPaths(text));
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
  startBuild('first');
}

// The newer-launcher offer of the first start, once the welcome popup is out of the way.
function offerLauncherLater(newer) {
  return () =>
    newer.then((l) => {
      if (!l || flow.inst || updatePopupOpen() || onScreen('build')) return;
      offerLauncherAlone(l);
    });
}

async function startUp() {
  let screen = await askOr('start_screen', {}, null);
  if (screen === 'check' || screen === 'build') return startTestRun(screen);
  if (screen === 'files-ready') {
    flow.chooseMode('files');
    for (const [slot, path] of Object.entries(EXAMPLE_FILES)) flow.choosePath('files', slot, path);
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
    if (flow.setInstall(await askOr('load_state', {}, null))) return screen === 'cheats' ? showCheats() : showSettings();
  }
  if (screen && screen !== 'ready' && hasScreen(screen)) {
    show(screen);
    return;
  }
  const inst = flow.setInstall(await askOr('load_state', {}, null));
  syncTopBar();
  if (inst && inst.straightToGame === true) return straightToGame();
  if (inst) {
    await fixSlashFolder(inst.install);
    return showReady();
  }
  show('home');
  welcomeThen(offerLauncherLater(newerLauncher()));
}

function setUp() {
  applyOs();
  wireFocusRing();
  wirePressGuard();
  wireWindow();
  wireNavigation();
  setUpHome();
  setUpHelp();
  setUpWelcome();
  setUpFiles();
  setUpCheck();
  setUpOptions();
  setUpBuild();
  setUpReady();
  setUpModsDlc();
  setUpSettings();
  setUpUpdates();
  setUpReport();
  showLauncherVersion();
  startUp().catch((e) => console.error('start-up: ' + errorText(e)));
}

setUp();
