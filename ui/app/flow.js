// The flow: the state that more than one screen uses, with one owner, as
// TodoMVC's store owns its items. It holds the system's words, the install,
// the setup's choices (dump, paths, options), the build, the open popups, the
// offers put off, and the work that runs now. Screens read its fields and
// change them only through the operations named here; every field it hands
// out is frozen, so a change made any other way fails at once.
//
// Work that a player starts (a build, a download of a version, a delete, a
// report save, a picker, ...) runs under a key through `run`, which refuses a
// second start of the same work while the first runs. A game that this
// launcher started runs until the back end says it has ended: one at a time.
//
// Pure: node's tests load this file on its own and make their own flows; in
// the page the one flow is `flow`, made at the end of this file.

// The options' rules, from their own file in node; in the page they share the joined scope.
const flowRules =
  typeof module === 'object' && module
    ? require('./options_rules.js')
    : { defaultInstall, sameFolder, separatorOf, folderForSystem };

function frozen(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    for (const inner of Object.values(value)) frozen(inner);
    Object.freeze(value);
  }
  return value;
}

// A deep copy that can be changed.
function thawed(value) {
  return value === null || value === undefined ? value : JSON.parse(JSON.stringify(value));
}

const OPTION_KEYS = ['fsr', 'dlss', 'freeUp', 'desktop', 'startMenu', 'saves'];
const STATE_DEFAULTS = { mods: true, showLog: false, controlsHint: true, cheats: true, straightToGame: false, freeUp: false };

// A choice a State holds, as it counts when never saved.
function stateChoice(state, key) {
  return STATE_DEFAULTS[key] ? state[key] !== false : state[key] === true;
}

function onPlayOf(state) {
  return typeof state.onPlay === 'string' ? state.onPlay : 'hide';
}

// system: {detectedLinux, chosenOs ('linux', 'windows' or null), now (a clock in ms)}.
function createFlow(system = {}) {
  const detectedLinux = !!system.detectedLinux;
  const clock = typeof system.now === 'function' ? system.now : () => Date.now();
  let osChosen = system.chosenOs === 'linux' || system.chosenOs === 'windows' ? system.chosenOs : null;
  let linux = osChosen ? osChosen === 'linux' : detectedLinux;

  let inst = null;
  let mode = 'files';
  let chosen = frozen({ files: {}, folders: {} });
  const setup = { rebuildFlow: false, foundFiles: false, useFound: true, freshFiles: false, foundFrom: null, optionsFromPlay: false };
  let options = frozen({
    fsr: true, dlss: false, freeUp: false, desktop: true, startMenu: false,
    install: flowRules.defaultInstall(linux, null), saves: 'install',
  });
  let rtx = false;
  // This flow took the built install's choices (a rebuild), so its DLSS choice stands.
  let choicesFromBuilt = false;

  let build = null;
  let builds = 0;
  const popups = [];
  const laterFor = new Set();
  let updatesFor = null;
  const running = new Set();
  // The game started and not yet ended: the end to tell its waiters.
  let gameEnd = null;

  const changeOptions = (patch) => {
    options = frozen({ ...options, ...patch });
  };

  const flow = {
    /* The system */
    get LINUX() { return linux; },
    get DETECTED_LINUX() { return detectedLinux; },
    // The word for the per-user save place.
    get SAVES_PLACE() { return linux ? 'your home folder' : 'AppData'; },
    // The system the player set ('linux' or 'windows'), or null for the detected one.
    get osChosen() { return osChosen; },

    // The override: back to the detected system when one is set, else the
    // other system. The install folder follows (a default stays the default).
    // Answers the override to store, or null to remove it.
    switchSystem(homeDir) {
      const wasDefault = options.install === '' || options.install === flowRules.defaultInstall(linux, homeDir);
      osChosen = osChosen ? null : linux ? 'windows' : 'linux';
      linux = osChosen ? osChosen === 'linux' : detectedLinux;
      changeOptions({ install: flowRules.folderForSystem(options.install, wasDefault, linux, homeDir) });
      return osChosen;
    },

    /* The install */
    // The saved State of the install, or null.
    get inst() { return inst; },
    setInstall(state) {
      inst = state && typeof state === 'object' ? frozen(thawed(state)) : null;
      return inst;
    },
    // A new State with these fields changed; nothing without an install.
    changeInstall(patch) {
      if (!inst) return null;
      inst = frozen({ ...thawed(inst), ...thawed(patch) });
      return inst;
    },
    // This build's choices with the Settings choices of the State before.
    builtState() {
      const was = inst || {};
      return {
        install: options.install,
        mode,
        paths: { ...chosen[mode] },
        saves: options.saves,
        fsr: !!options.fsr,
        dlss: flow.dlssChosen(),
        freeUp: !!options.freeUp,
        desktop: !!options.desktop,
        startMenu: !!options.startMenu,
        originalsOffered: !!inst && flowRules.sameFolder(was.install, options.install, linux) && was.originalsOffered === true,
        onPlay: onPlayOf(was),
        mods: stateChoice(was, 'mods'),
        showLog: stateChoice(was, 'showLog'),
        controlsHint: stateChoice(was, 'controlsHint'),
        cheats: stateChoice(was, 'cheats'),
        straightToGame: stateChoice(was, 'straightToGame'),
        disabledMods: Array.isArray(was.disabledMods) ? [...was.disabledMods] : [],
        icon: typeof was.icon === 'string' && was.icon ? was.icon : null,
      };
    },
    // A successful build: its State becomes the install's.
    rememberBuild() {
      return flow.setInstall(flow.builtState());
    },

    /* The setup: the dump, its paths and the build's options */
    get mode() { return mode; },
    get chosen() { return chosen; },
    get rebuildFlow() { return setup.rebuildFlow; },
    get foundFiles() { return setup.foundFiles; },
    get useFound() { return setup.useFound; },
    get freshFiles() { return setup.freshFiles; },
    get foundFrom() { return setup.foundFrom; },
    get optionsFromPlay() { return setup.optionsFromPlay; },
    get options() { return options; },
    get rtx() { return rtx; },

    // The build takes the game files from the last build.
    usingFound() {
      return setup.rebuildFlow && setup.foundFiles && setup.useFound;
    },
    // A mode button: 'files', 'folders', or 'found' for the last build's files.
    chooseMode(next) {
      setup.useFound = next === 'found';
      if (!setup.useFound && (next === 'files' || next === 'folders')) mode = next;
    },
    choosePath(forMode, slot, path) {
      if (forMode !== 'files' && forMode !== 'folders') return;
      chosen = frozen({ ...thawed(chosen), [forMode]: { ...thawed(chosen[forMode]), [slot]: path } });
    },
    // The test switch's mode and paths; the found files are not used.
    takeTestPaths({ mode: testMode, values }) {
      if (testMode === 'files' || testMode === 'folders') mode = testMode;
      for (const [name, value] of values || []) {
        if (name === 'install') flow.chooseInstallFolder(value);
        else flow.choosePath(mode, name, value);
      }
      setup.useFound = false;
    },
    // Settings' Rebuild: the setup's steps again for the built install.
    startRebuildSetup(foundFiles) {
      setup.rebuildFlow = true;
      setup.optionsFromPlay = false;
      setup.useFound = true;
      setup.foundFiles = !!foundFiles;
    },
    // Settings shows: no rebuild is being set up.
    leaveRebuildSetup() {
      setup.rebuildFlow = false;
      setup.freshFiles = false;
      setup.foundFrom = null;
    },
    // Options opened from Settings (or not): its Back returns there.
    setOptionsFromPlay(on) {
      setup.optionsFromPlay = !!on;
    },
    // The built install's remembered choices back in the setup.
    choicesFromInstall() {
      if (!inst) return false;
      choicesFromBuilt = true;
      mode = inst.mode === 'folders' ? 'folders' : 'files';
      if (inst.paths && typeof inst.paths === 'object') {
        chosen = frozen({ ...thawed(chosen), [mode]: { ...thawed(chosen[mode]), ...thawed(inst.paths) } });
      }
      changeOptions({
        install: inst.install,
        saves: inst.saves === 'appdata' ? 'appdata' : 'install',
        fsr: !!inst.fsr,
        freeUp: !!inst.freeUp,
        desktop: !!inst.desktop,
        startMenu: !!inst.startMenu,
        ...(typeof inst.dlss === 'boolean' ? { dlss: inst.dlss } : {}),
      });
      return true;
    },
    setOption(key, value) {
      if (!OPTION_KEYS.includes(key)) return;
      changeOptions({ [key]: key === 'saves' ? (value === 'appdata' ? 'appdata' : 'install') : !!value });
    },
    chooseInstallFolder(folder) {
      if (typeof folder === 'string') changeOptions({ install: folder });
    },
    // The graphics card's answer: DLSS is on by default on an RTX card, except
    // in a rebuild, where the install's choice stands.
    setCard(hasRtx) {
      rtx = !!hasRtx;
      if (!(choicesFromBuilt && inst)) changeOptions({ dlss: rtx });
    },
    // DLSS counts only with an RTX card.
    dlssChosen() {
      return !!options.dlss && rtx;
    },

    /* The build */
    // The build now shown: {id, kind, started, running, ok}, or null before the first.
    get build() { return build; },
    get buildRunning() { return !!build && build.running; },
    // The Build button: the found files' choice settles and the build's kind
    // is answered ('rebuild' for Settings' flows, else 'first').
    readyToBuild() {
      setup.freshFiles = setup.rebuildFlow && setup.foundFiles && !setup.useFound;
      setup.foundFrom =
        flow.usingFound() && inst && !flowRules.sameFolder(options.install, inst.install, linux) ? inst.install : null;
      const kind = setup.optionsFromPlay || setup.rebuildFlow ? 'rebuild' : 'first';
      setup.rebuildFlow = false;
      return kind;
    },
    // Starts a build of this kind (else the last build's kind, else 'first').
    // Refused (null) while a build runs.
    startBuild(kind) {
      if (flow.buildRunning) return null;
      const k = kind || (build ? build.kind : 'first');
      build = frozen({ id: ++builds, kind: k, started: clock(), running: true, ok: false });
      return build;
    },
    // The end of the running build; refused (false) when none runs, or when
    // `id` names a build that is not the running one.
    endBuild(ok, id) {
      if (!flow.buildRunning || (id !== undefined && id !== build.id)) return false;
      build = frozen({ ...build, running: false, ok: !!ok });
      if (ok) {
        setup.freshFiles = false;
        setup.foundFrom = null;
      }
      return true;
    },
    // The Plan of the build, in its key order.
    plan() {
      const sep = flowRules.separatorOf(linux);
      const dataOf = (name) => setup.foundFrom + sep + 'data' + sep + name;
      const from = setup.foundFrom;
      return {
        mode: from ? 'folders' : mode,
        paths: from ? { exefs: dataOf('exefs'), romfs: dataOf('romfs'), dlc: dataOf('dlc') } : { ...chosen[mode] },
        install: options.install,
        fsr: !!options.fsr,
        dlss: flow.dlssChosen(),
        saves: options.saves,
        fresh: !!setup.freshFiles,
      };
    },

    /* Popups: the modal popups open now, the last on top */
    get popup() { return popups.length ? popups[popups.length - 1] : null; },
    // Refused (false) when that popup is open already.
    openPopup(id) {
      if (popups.includes(id)) return false;
      popups.push(id);
      return true;
    },
    closePopup(id) {
      const at = popups.indexOf(id);
      if (at >= 0) popups.splice(at, 1);
    },

    /* Update offers */
    // The install facts the offers were last asked for; null ends "Later"'s chain.
    get updatesFor() { return updatesFor; },
    offersFor(info) {
      updatesFor = info ? frozen(thawed(info)) : null;
    },
    putOff(key) {
      if (key) laterFor.add(key);
    },
    isPutOff(key) {
      return laterFor.has(key);
    },
    // "Check now": everything put off is offered again.
    offerAllAgain() {
      laterFor.clear();
    },

    /* The game */
    // A game this launcher started runs: from its start until its end is told.
    get gameRunning() { return gameEnd !== null; },
    // A game starts; refused (null) while one runs. Answers a promise that
    // settles when the game has ended (endGame).
    startGame() {
      if (gameEnd) return null;
      return new Promise((resolve) => {
        gameEnd = resolve;
      });
    },
    // The game has ended (the back end's `played`), or it did not start.
    endGame() {
      const end = gameEnd;
      gameEnd = null;
      if (end) end();
      return !!end;
    },

    /* Work that runs now */
    // Runs `work` under `key` and answers its promise; a second start of the
    // same work while the first runs is refused: it answers null and runs nothing.
    run(key, work) {
      if (running.has(key)) return null;
      running.add(key);
      let result;
      try {
        result = Promise.resolve(work());
      } catch (e) {
        result = Promise.reject(e);
      }
      return result.finally(() => running.delete(key));
    },
    busy(key) {
      return running.has(key);
    },
  };
  return Object.freeze(flow);
}

if (typeof module === 'object' && module) {
  module.exports = { createFlow, stateChoice, onPlayOf, STATE_DEFAULTS };
}

// The page's one flow, with the system the page starts on.
const flow = typeof document === 'object' ? createFlow({ detectedLinux: detectLinux(), chosenOs: storedOs() }) : null;
