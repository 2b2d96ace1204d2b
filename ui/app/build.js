// Build: starts the build with the Options screen's choices and follows it
// through the build events: steps, one bar, time left, the files compiling now
// and the details log; at the end it remembers the install or offers to build again.
// The build itself (its kind, whether it runs, how it ended) is the flow's; once
// it has ended, its late events change nothing until the next start.

const BUILD_TITLES = { first: 'Building your game', rebuild: 'Rebuilding your game', update: 'Updating your game' };
const FILES_REDRAW_MS = 250;

// The steps of the build shown, with their progress.
let steps = [];
let compiling = newFilesPanel(0);
let filesTimer = null;
let buildLog = newLogBuffer();
// What the next frame draws: events change the model at once, the screen is
// drawn at most once a frame however many events came. `now`: the progress
// whose line the now line shows next. `notBefore`: the clock before which no
// draw starts (timer: the wait for it).
const buildFrame = { id: 0, timer: 0, notBefore: 0, steps: false, bar: false, now: null, log: false };
// A page slow to show its frames (a busy machine, a flood of events) draws
// less often, so that drawing takes at most about a quarter of its time and
// events and answers go on meanwhile; at least once a second.
const DRAW_SHARE = 4;
const DRAW_WAIT_MAX_MS = 1000;
const FRAME_MS = 17;

/* Drawing once a frame */

function drawBuildSoon(part, value = true) {
  buildFrame[part] = value;
  if (buildFrame.id || buildFrame.timer) return;
  const wait = buildFrame.notBefore - performance.now();
  if (wait <= 0) {
    buildFrame.id = requestAnimationFrame(drawBuildFrame);
    return;
  }
  buildFrame.timer = setTimeout(() => {
    buildFrame.timer = 0;
    buildFrame.id = requestAnimationFrame(drawBuildFrame);
  }, wait);
}

// Draws what changed since the last frame: by the frame (`at`, its clock), or
// at once before the screen draws on its own (the end of a build).
function drawBuildFrame(at) {
  const { steps, bar, now, log } = buildFrame;
  dropBuildFrame();
  if (steps) renderBuildSteps();
  if (now) drawText('build-now', nowText(now.found, now.progress, gb));
  if (bar) renderBuildBar();
  if (log) drawLog();
  if (typeof at !== 'number') return;
  // The time until the next frame is what this one cost the page.
  requestAnimationFrame((next) => {
    const cost = Math.max(0, next - at - FRAME_MS);
    buildFrame.notBefore = next + Math.min(DRAW_WAIT_MAX_MS, (DRAW_SHARE - 1) * cost);
  });
}

// A text that changed; the same text is left alone (setting it again would
// lay the page out again, which costs a busy page a frame).
function drawText(id, text) {
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}

// Forgets what was to be drawn (a new build draws its own start).
function dropBuildFrame() {
  if (buildFrame.id) cancelAnimationFrame(buildFrame.id);
  if (buildFrame.timer) clearTimeout(buildFrame.timer);
  buildFrame.id = buildFrame.timer = 0;
  buildFrame.steps = buildFrame.bar = buildFrame.log = false;
  buildFrame.now = null;
}

/* The steps and the bar */

function stepMark(state) {
  if (state === 'done') return 'ok';
  if (state === 'failed') return 'bad';
  if (state === 'start') return 'wait';
  return 'todo';
}

function renderBuildSteps() {
  const list = $('build-steps');
  list.replaceChildren(
    ...steps.map((s) => {
      const li = document.createElement('li');
      li.className = 'build-step' + (s.state === 'start' ? ' now' : s.state === 'done' ? ' done' : '');
      const label = document.createElement('span');
      label.className = 'step-label';
      label.textContent = s.label;
      li.append(markFor(stepMark(s.state)), label);
      return li;
    }),
  );
  list.classList.toggle('empty', steps.length === 0);
}

function renderBuildBar() {
  const pct = barPercent(steps);
  drawText('build-pct', pct + '%');
  if ($('build-fill').style.width !== pct + '%') $('build-fill').style.width = pct + '%';
  $('build-bar').setAttribute('aria-valuenow', String(pct));
  drawText('build-eta', timeLeftText(timeLeft(steps, Date.now())));
}

/* The files compiling now */

function fileRow(view) {
  const li = document.createElement('li');
  li.className = 'file-row' + (view.cls ? ' ' + view.cls : '');
  if (view.title) li.title = view.title;
  const name = document.createElement('span');
  name.className = 'file-name';
  name.textContent = view.name;
  const bar = document.createElement('span');
  bar.className = 'file-bar';
  const fill = document.createElement('span');
  fill.className = 'file-fill';
  fill.style.width = view.fill + '%';
  bar.appendChild(fill);
  const time = document.createElement('span');
  time.className = 'file-time';
  time.textContent = view.time;
  const pct = document.createElement('span');
  pct.className = 'file-pct';
  pct.textContent = view.pct;
  const tick = document.createElement('span');
  tick.className = 'file-tick';
  tick.textContent = view.tick;
  li.append(name, bar, time, pct, tick);
  return li;
}

function filesDraw() {
  const now = Date.now();
  fillFileRows(compiling, now);
  $('files-slots').replaceChildren(...compiling.slots.map((slot) => fileRow(fileRowView(slot, now))));
  const head = filesHead(compiling);
  $('files-at-once').textContent = head.atOnce;
  $('files-done').textContent = head.done;
  const foot = filesFoot(compiling);
  $('files-more').textContent = foot.more;
  $('files-wait').textContent = foot.wait;
}

function filesStop() {
  if (filesTimer) clearInterval(filesTimer);
  filesTimer = null;
  compiling = newFilesPanel(0);
  $('files-slots').replaceChildren();
  $('files-now').hidden = true;
}

function onBuildFile(file) {
  if (!flow.buildRunning || !file || typeof file !== 'object') return;
  const n = typeof file.n === 'number' ? file.n : 0;
  const key = typeof file.key === 'string' ? file.key : '';
  if (file.kind === 'count') {
    filesStop();
    compiling = newFilesPanel(n);
    filesTimer = setInterval(filesDraw, FILES_REDRAW_MS);
    $('files-now').hidden = false;
    filesDraw();
  } else if (file.kind === 'start') {
    const name = typeof file.name === 'string' && file.name ? file.name : key;
    fileStarted(compiling, key, typeof file.seconds === 'number' ? file.seconds : 0, name, Date.now());
  } else if (file.kind === 'done') {
    fileFinished(compiling, key, Date.now());
  } else if (file.kind === 'wait') {
    compiling.wait = n;
  }
}

/* The details log */

// The line joins the log's lines (within its cap); the text is drawn
// with the next frame, and the log scrolls to its end.
function logLine(line) {
  logAppend(buildLog, String(line));
  drawBuildSoon('log');
}

function drawLog() {
  const log = $('build-log');
  if (!log.firstChild) log.appendChild(document.createTextNode(''));
  log.firstChild.data = logText(buildLog);
  log.scrollTop = log.scrollHeight;
}

function clearLog() {
  buildLog = newLogBuffer();
  buildFrame.log = false;
  $('build-log').replaceChildren();
}

function logHasText() {
  return buildLog.length > 0;
}

function showDetails(on) {
  if (on && buildFrame.log) drawBuildFrame();  // the log as it is now, not at the next draw
  $('build-log').hidden = !on;
  $('build-card').classList.toggle('details', on);
  const toggle = $('log-toggle');
  toggle.textContent = on ? 'Hide details' : 'Show details';
  toggle.setAttribute('aria-expanded', on ? 'true' : 'false');
  if (on) $('build-log').scrollTop = $('build-log').scrollHeight;
}

/* Events */

function onBuildSteps(list) {
  if (!flow.buildRunning) return;
  steps = stepsFrom(list);
  drawBuildSoon('steps');
  drawBuildSoon('bar');
}

function onBuildStep(event) {
  if (!flow.buildRunning || !event || typeof event.id !== 'string') return;
  const step = steps.find((s) => s.id === event.id);
  if (!step) return;
  const state = typeof event.state === 'string' ? event.state : '';
  stepDone(step, state);
  if (step.id === 'compile' && state !== 'start') filesStop();
  drawBuildSoon('steps');
  drawBuildSoon('bar');
}

function onBuildProgress(event) {
  if (!flow.buildRunning || !event || typeof event.step !== 'string') return;
  const found = findPart(steps, event.step, typeof event.what === 'string' ? event.what : '');
  if (!found) return;
  const done = typeof event.done === 'number' ? event.done : 0;
  const total = typeof event.total === 'number' ? event.total : 0;
  applyProgress(found, done, total, Date.now());
  drawBuildSoon('now', { found, progress: { done, total, what: event.what } });
  drawBuildSoon('bar');
}

function listenToBuild() {
  if (!bridge || typeof bridge.listen !== 'function') return;
  const on = (name, handler) => bridge.listen(name, (e) => handler(e ? e.payload : null));
  on('build-steps', onBuildSteps);
  on('build-step', onBuildStep);
  on('build-progress', onBuildProgress);
  on('build-file', onBuildFile);
  on('build-log', (line) => flow.buildRunning && logLine(typeof line === 'string' ? line : String(line)));
  on('build-done', (done) => buildFinished(done || {}));
}

/* Starting and ending */

// A first build takes the newest game code from the release list when there is one.
async function newestGameCode() {
  $('build-cancel').hidden = true;
  $('build-now').textContent = 'Checking for a newer game version…';
  try {
    const install = flow.options.install;
    const answer = await ask('check_updates', { install, built: '', fresh: true });
    if (answer && answer.offline === true) throw new Error('the release list did not answer');
    const game = answer && answer.game;
    if (game && typeof game.version === 'string') {
      $('build-now').textContent = 'Downloading game update ' + game.version + ' (' + gb(Number(game.size) || 0) + ')…';
      await downloadGameCode(install, game);
      logLine('game update ' + game.version + ' downloaded: this build uses it');
    }
  } catch (e) {
    logLine('no game update this time (' + errorText(e) + '): building the version this launcher carries');
  }
  $('build-now').textContent = '';
  $('build-cancel').hidden = false;
}

function showBuildStart(kind) {
  $('build-title').textContent = BUILD_TITLES[kind] || BUILD_TITLES.first;
  $('build-lead').textContent =
    kind === 'first' ? 'This happens once. You can minimise this window.' : 'Your saves stay as they are. You can minimise this window.';
  $('build-now').textContent = '';
  $('build-eta').textContent = '';
  $('build-next').hidden = true;
  $('build-back').hidden = true;
  $('build-cancel').hidden = false;
  dropBuildFrame();
  clearLog();
  showDetails(false);
  filesStop();
  $('log-toggle').hidden = false;
  renderBuildSteps();
  renderBuildBar();
  // "Build again" has gone: focus left there goes to the title.
  focusFromHidden($('build-title'));
}

// Starts a build of that kind (without one, the last build's kind); refused
// while a build runs.
async function startBuild(kind) {
  const run = flow.startBuild(kind);
  if (!run) return;
  steps = [];
  syncTopBar();
  show('build');
  showBuildStart(run.kind);
  if (run.kind === 'first') await newestGameCode();
  flow.chooseInstallFolder(await fixSlashFolder(flow.options.install));
  try {
    await ask('start_build', { plan: flow.plan() });
  } catch (e) {
    buildFinished({ ok: false, message: errorText(e) }, run.id);
  }
}

function showBuildEnd(ok, message) {
  $('build-now').textContent = '';
  $('build-cancel').hidden = true;
  $('build-next').hidden = false;
  if (ok) {
    $('build-title').textContent = 'Your game is ready';
    $('build-lead').textContent = builtInText(Date.now() - flow.build.started);
    setPrimary($('build-next'), 'Continue', '');
  } else {
    const stopped = message === 'cancelled';
    $('build-title').textContent = stopped ? 'Stopped' : 'The build stopped';
    $('build-lead').textContent = stopped ? 'Finished steps are kept.' : failureLead(message);
    $('build-eta').textContent = '';
    setPrimary($('build-next'), 'Build again', '');
    $('build-back').hidden = false;
    const hasLog = logHasText();
    $('log-toggle').hidden = !hasLog;
    if (!hasLog) showDetails(false);
    else if (!stopped) showDetails(true);
  }
  // Cancel has gone: focus left there, or nowhere, goes to the result.
  focusFromHidden($('build-title'));
}

// The end of the running build (from build-done, or a refused start of the
// build `id`); nothing when no build runs.
function buildFinished(done, id) {
  const ok = !!done && done.ok === true;
  const message = done && typeof done.message === 'string' ? done.message : '';
  if (!flow.endBuild(ok, id)) return;
  drawBuildFrame();
  syncTopBar();
  filesStop();
  if ($('stop').open) $('stop').close();
  if (ok) {
    for (const s of steps) stepDone(s, 'done');
    renderBuildSteps();
    renderBuildBar();
    afterBuild();
    askOr('install_info', { install: flow.options.install }, null).then((info) => {
      if (info && typeof info === 'object') setGameVersion(info);
    });
  }
  showBuildEnd(ok, message);
}

// Remembers a successful build: the flow's install becomes this build's State.
async function afterBuild() {
  const state = flow.rememberBuild();
  syncTopBar();
  await ask('save_state', { state }).catch((e) => logLine('could not remember the install: ' + errorText(e)));
  if (!state.icon) {
    const saved = await askOr('load_state', {}, null);
    const icon = saved && typeof saved.icon === 'string' ? saved.icon : '';
    if (icon && flow.inst && flow.inst.install === state.install) flow.changeInstall({ icon });
  }
  if (state.desktop || state.startMenu) {
    await ask('make_shortcuts', { state }).catch((e) => logLine(errorText(e)));
  }
  if (state.freeUp) {
    await ask('free_space', { install: state.install }).catch((e) => logLine(errorText(e)));
  }
}

function setUpBuild() {
  startsWork($('build-cancel'), 'stop the build', async () => {
    if (await confirmPopup($('stop'), $('stop-yes'), $('stop-no'))) await askOr('cancel_build', {}, null);
  });
  $('build-next').addEventListener('click', () => {
    const build = flow.build;
    if (!build || build.running) return;
    if (build.ok) showReady();
    else startBuild();
  });
  $('build-back').addEventListener('click', () => {
    const build = flow.build;
    if (!build || build.running) return;
    if (build.kind === 'first') {
      show('options');
      loadOptions();
    } else {
      showSettings();
    }
  });
  $('log-toggle').addEventListener('click', () => showDetails($('build-log').hidden));
  listenToBuild();
}
