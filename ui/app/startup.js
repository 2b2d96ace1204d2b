// Start-up: the test switches, the first screen, and the set-up of every screen.

function applyTestPaths(text) {
  const parsed = parseTestPaths(text);
  if (parsed.mode) mode = parsed.mode;
  for (const [name, value] of parsed.values) {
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
  setUpSettings();
  showLauncherVersion();
  startUp().catch((e) => console.error('start-up: ' + errorText(e)));
}

setUp();
