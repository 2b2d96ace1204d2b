// The flow (ui/app/flow.js): the one owner of the state the screens share,
// its named operations, and the rules that refuse a second start of work.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { createFlow } = pagePart('flow.js');

const STATE = {
  install: 'C:\\Games\\QOR Zarore', mode: 'folders', paths: { exefs: 'D:\\x\\exefs', romfs: 'D:\\x\\romfs' },
  saves: 'appdata', fsr: false, dlss: true, freeUp: true, desktop: false, startMenu: true,
  originalsOffered: true, onPlay: 'keep', showLog: true, straightToGame: true, disabledMods: ['a'], icon: 'C:\\i.png',
};

test('the system: the override wins over the detected system, and switching moves a default folder', () => {
  assert.equal(createFlow({ detectedLinux: true }).LINUX, true);
  assert.equal(createFlow({ detectedLinux: true, chosenOs: 'windows' }).LINUX, false);
  assert.equal(createFlow({ detectedLinux: false, chosenOs: 'mac' }).LINUX, false, 'another word counts as none');
  const flow = createFlow({ detectedLinux: false });
  assert.equal(flow.SAVES_PLACE, 'AppData');
  assert.equal(flow.options.install, 'C:\\Games\\QOR Zarore');
  assert.equal(flow.switchSystem('/home/p'), 'linux', 'the override to store');
  assert.deepEqual([flow.LINUX, flow.osChosen, flow.SAVES_PLACE], [true, 'linux', 'your home folder']);
  assert.equal(flow.options.install, '/home/p/Games/QOR Zarore');
  assert.equal(flow.switchSystem('/home/p'), null, 'back to the detected system: the stored override goes');
  assert.deepEqual([flow.LINUX, flow.options.install], [false, 'C:\\Games\\QOR Zarore']);
});

test('what the flow hands out is frozen: it changes only through its operations', () => {
  const flow = createFlow();
  flow.setInstall(STATE);
  assert.throws(() => { flow.inst.saves = 'install'; }, TypeError);
  assert.throws(() => { flow.inst.disabledMods.push('b'); }, TypeError);
  assert.throws(() => { flow.options.fsr = false; }, TypeError);
  assert.throws(() => { flow.chosen.files.base = 'x'; }, TypeError);
  assert.throws(() => { flow.inst = null; }, TypeError);
  assert.throws(() => { flow.run = null; }, TypeError);
  const before = flow.inst;
  const after = flow.changeInstall({ saves: 'install', disabledMods: [] });
  assert.deepEqual([after.saves, after.disabledMods, after.install], ['install', [], STATE.install]);
  assert.equal(before.saves, 'appdata', 'the State handed out before stays as it was');
  assert.equal(flow.setInstall(null), null);
  assert.equal(flow.changeInstall({ saves: 'install' }), null, 'nothing to change without an install');
});

test('the setup: modes, paths, the found files and the choices of the built install', () => {
  const flow = createFlow();
  flow.choosePath('files', 'base', 'D:\\b.nsp');
  flow.chooseMode('folders');
  flow.choosePath('folders', 'exefs', 'D:\\e');
  flow.choosePath('found', 'exefs', 'nowhere');
  assert.equal(flow.mode, 'folders');
  assert.deepEqual(flow.chosen, { files: { base: 'D:\\b.nsp' }, folders: { exefs: 'D:\\e' } });
  assert.equal(flow.usingFound(), false, 'no rebuild is being set up');

  flow.setInstall(STATE);
  flow.startRebuildSetup(true);
  assert.deepEqual([flow.rebuildFlow, flow.foundFiles, flow.useFound, flow.optionsFromPlay, flow.usingFound()],
    [true, true, true, false, true]);
  flow.chooseMode('files');
  assert.deepEqual([flow.useFound, flow.mode, flow.usingFound()], [false, 'files', false]);
  flow.chooseMode('found');
  assert.deepEqual([flow.useFound, flow.mode], [true, 'files'], 'the found files keep the mode');

  assert.equal(flow.choicesFromInstall(), true);
  assert.equal(flow.mode, 'folders');
  assert.deepEqual(flow.chosen.folders, { exefs: 'D:\\x\\exefs', romfs: 'D:\\x\\romfs' });
  assert.deepEqual({ ...flow.options },
    { fsr: false, dlss: true, freeUp: true, desktop: false, startMenu: true, install: STATE.install, saves: 'appdata' });
  flow.setCard(false);
  assert.equal(flow.options.dlss, true, "a rebuild keeps the install's DLSS choice");
  assert.equal(flow.dlssChosen(), false, 'which counts only with an RTX card');
  flow.leaveRebuildSetup();
  assert.equal(flow.rebuildFlow, false);
});

test('a first setup takes DLSS from the card; the test switch sets the mode, the paths and the folder', () => {
  const flow = createFlow();
  flow.setCard(true);
  assert.deepEqual([flow.rtx, flow.options.dlss, flow.dlssChosen()], [true, true, true]);
  flow.setOption('saves', 'elsewhere');
  assert.equal(flow.options.saves, 'install', 'a saves word it does not know is the install folder');
  flow.setOption('install', 'D:\\nope');
  assert.equal(flow.options.install, 'C:\\Games\\QOR Zarore', 'the folder has its own operation');
  flow.takeTestPaths({ mode: 'folders', values: [['exefs', 'D:\\e'], ['install', 'D:\\Q']] });
  assert.deepEqual([flow.mode, flow.chosen.folders.exefs, flow.options.install, flow.useFound], ['folders', 'D:\\e', 'D:\\Q', false]);
});

test('one build at a time; its end is noted once, and a refused start ends only its own build', () => {
  let now = 1000;
  const flow = createFlow({ now: () => now });
  assert.equal(flow.buildRunning, false);
  const first = flow.startBuild();
  assert.deepEqual({ ...first }, { id: 1, kind: 'first', started: 1000, running: true, ok: false });
  assert.equal(flow.startBuild('rebuild'), null, 'a second start while one runs is refused');
  assert.equal(flow.endBuild(false, 99), false, 'the end of another build changes nothing');
  assert.equal(flow.endBuild(false), true);
  assert.equal(flow.endBuild(true), false, 'late ends change nothing');
  assert.deepEqual([flow.buildRunning, flow.build.ok], [false, false]);
  now = 2000;
  const again = flow.startBuild();
  assert.deepEqual([again.id, again.kind, again.started], [2, 'first', 2000], 'Build again keeps the kind');
});

test("the Build button settles the found files, the build's kind and its plan", () => {
  const flow = createFlow();
  flow.setInstall(STATE);
  flow.startRebuildSetup(true);
  flow.choicesFromInstall();
  flow.chooseInstallFolder('D:\\New\\QOR Zarore');
  flow.setCard(true);
  assert.equal(flow.readyToBuild(), 'rebuild');
  assert.deepEqual([flow.rebuildFlow, flow.freshFiles, flow.foundFrom], [false, false, STATE.install]);
  const base = STATE.install + '\\data\\';
  assert.deepEqual(flow.plan(), {
    mode: 'folders', paths: { exefs: base + 'exefs', romfs: base + 'romfs', dlc: base + 'dlc' },
    install: 'D:\\New\\QOR Zarore', fsr: false, dlss: true, saves: 'appdata', fresh: false,
  });
  flow.startBuild('rebuild');
  flow.endBuild(true);
  assert.equal(flow.foundFrom, null, 'a successful build clears the found files');

  const fresh = createFlow();
  fresh.setInstall(STATE);
  fresh.startRebuildSetup(true);
  fresh.chooseMode('files');
  assert.equal(fresh.readyToBuild(), 'rebuild');
  assert.deepEqual([fresh.freshFiles, fresh.foundFrom], [true, null], 'the player took new files');
  assert.equal(createFlow().readyToBuild(), 'first');
});

test("a successful build's State: this build's choices, the Settings choices of the one before", () => {
  const flow = createFlow();
  flow.setInstall(STATE);
  flow.choicesFromInstall();
  flow.setOption('fsr', true);
  const state = flow.rememberBuild();
  assert.equal(flow.inst, state);
  assert.deepEqual({ ...state, paths: { ...state.paths }, disabledMods: [...state.disabledMods] }, {
    install: STATE.install, mode: 'folders', paths: STATE.paths, saves: 'appdata', fsr: true, dlss: false,
    freeUp: true, desktop: false, startMenu: true, originalsOffered: true, onPlay: 'keep', mods: true, showLog: true,
    controlsHint: true, cheats: true, straightToGame: true, disabledMods: ['a'], icon: 'C:\\i.png',
  });
  flow.chooseInstallFolder('D:\\Other');
  assert.equal(flow.rememberBuild().originalsOffered, false, 'a new folder is offered its originals again');
  assert.equal(createFlow().builtState().onPlay, 'hide');
});

test('a second start of the same work is refused while the first runs; other work runs alongside', async () => {
  const flow = createFlow();
  let release;
  let runs = 0;
  const work = () => {
    runs += 1;
    return new Promise((resolve) => { release = resolve; });
  };
  const first = flow.run('delete originals', work);
  assert.ok(first instanceof Promise);
  assert.equal(flow.busy('delete originals'), true);
  assert.equal(flow.run('delete originals', work), null, 'refused: nothing runs');
  assert.equal(runs, 1);
  const other = flow.run('report save', () => 'saved');
  assert.equal(await other, 'saved');
  release('deleted');
  assert.equal(await first, 'deleted');
  assert.equal(flow.busy('delete originals'), false);
  assert.notEqual(flow.run('delete originals', () => 'again'), null, 'once it has answered it may start again');

  // A failing work frees its key too, and the refusal holds inside the work itself.
  const failed = flow.run('picker', () => {
    assert.equal(flow.run('picker', () => 'inner'), null);
    throw new Error('no picker');
  });
  await assert.rejects(failed, /no picker/);
  assert.equal(flow.busy('picker'), false);
});

test('popups: each opens once; the one on top is the last opened', () => {
  const flow = createFlow();
  assert.equal(flow.popup, null);
  assert.equal(flow.openPopup('update-dlg'), true);
  assert.equal(flow.openPopup('popup'), true);
  assert.equal(flow.openPopup('update-dlg'), false, 'an open popup is not opened again');
  assert.equal(flow.popup, 'popup');
  flow.closePopup('popup');
  assert.equal(flow.popup, 'update-dlg');
  flow.closePopup('update-dlg');
  assert.equal(flow.popup, null);
});

test('offers put off stay off until Check now; the chain follows the install facts', () => {
  const flow = createFlow();
  flow.putOff('launcher 1.7.0');
  flow.putOff('');
  assert.equal(flow.isPutOff('launcher 1.7.0'), true);
  assert.equal(flow.isPutOff(''), false);
  flow.offersFor({ install: 'C:\\Q', version: '1.2.0' });
  assert.deepEqual({ ...flow.updatesFor }, { install: 'C:\\Q', version: '1.2.0' });
  flow.offerAllAgain();
  flow.offersFor(null);
  assert.deepEqual([flow.isPutOff('launcher 1.7.0'), flow.updatesFor], [false, null]);
});

test('one game at a time: a second start is refused until the first has ended', async () => {
  const flow = createFlow();
  assert.equal(flow.gameRunning, false);
  const ended = flow.startGame();
  assert.ok(ended instanceof Promise);
  assert.equal(flow.gameRunning, true);
  assert.equal(flow.startGame(), null, 'a second start while the game runs');
  let told = false;
  ended.then(() => {
    told = true;
  });
  await Promise.resolve();
  assert.equal(told, false, 'the start is not its end');
  assert.equal(flow.endGame(), true);
  await ended;
  assert.deepEqual([told, flow.gameRunning], [true, false]);
  assert.equal(flow.endGame(), false, 'an end told twice (the page also ends a game that did not start)');
  assert.ok(flow.startGame() instanceof Promise, 'the next game starts');
});
