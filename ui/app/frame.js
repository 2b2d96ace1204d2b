// The frame: one screen at a time, the steps bar, the top bar and the status bar.

function screens() {
  return document.querySelectorAll('main.screen');
}

function hasScreen(name) {
  return [...screens()].some((s) => s.dataset.screen === name);
}

function currentScreen() {
  const shown = [...screens()].find((s) => !s.hidden);
  return shown ? shown.dataset.screen : 'home';
}

function onScreen(name) {
  return [...screens()].some((s) => s.dataset.screen === name && !s.hidden);
}

function show(name) {
  if (buildRunning && name !== 'build') return;
  for (const s of screens()) s.hidden = s.dataset.screen !== name;
  lightStep(STEPS.indexOf(name));
  const shown = [...screens()].find((s) => !s.hidden);
  if (!shown) return;
  showPathEnds(shown);
  focusHeading(shown);
}

// Focus left on a screen that is now hidden (or on nothing) goes to the new
// screen's heading; focus in an open popup stays where it is.
function focusHeading(screen) {
  const had = document.activeElement;
  if (had && had !== document.body && !had.closest('main.screen[hidden]')) return;
  const heading = screen.querySelector('h1');
  if (!heading) return;
  heading.tabIndex = -1;
  heading.focus();
}

function lightStep(step) {
  const bar = $('steps-bar');
  bar.hidden = step < 0;
  if (step < 0) return;
  bar.querySelectorAll('li').forEach((li, i) => {
    li.classList.toggle('done', i < step);
    li.classList.toggle('now', i === step);
    if (i === step) li.setAttribute('aria-current', 'step');
    else li.removeAttribute('aria-current');
  });
}

function setBarButton(id, enabled, name) {
  const b = $(id);
  b.disabled = !enabled;
  b.title = enabled ? name : name + ' opens when the build ends';
}

function setBuildRunning(on) {
  buildRunning = !!on;
  setBarButton('help-btn', !buildRunning, 'Help');
  setBarButton('top-settings', !buildRunning, 'Settings');
}

function syncSettingsButton() {
  setBarButton('top-settings', !buildRunning, 'Settings');
}

function setGameVersion(info) {
  let text = info && typeof info.version === 'string' ? info.version : '';
  const paren = text.indexOf('(');
  if (paren >= 0) text = text.slice(0, paren).replace(/\s+$/, '');
  $('game-version').textContent = text || 'QOR Zarore';
}

function locateGame() {
  return ask('locate_installed_game', {}).then(
    (state) => {
      inst = state;
      syncSettingsButton();
      showReady();
    },
    (e) => {
      const text = errorText(e);
      if (!text.includes('No folder chosen')) popup('No game found there', text);
    },
  );
}

/* The frame's wiring */

// The ring shows only for keyboard use: a pointer press hides it, a key brings it back.
function wireFocusRing() {
  document.addEventListener('pointerdown', () => document.body.classList.add('pointer'), true);
  document.addEventListener('mousedown', () => document.body.classList.add('pointer'), true);
  document.addEventListener('keydown', () => document.body.classList.remove('pointer'), true);
}

// The shell's bridge moves the window from elements marked data-qor-drag-region.
function wireWindow() {
  const windowOp = (name) => () => {
    const win = T && T.window;
    if (win && typeof win[name] === 'function') Promise.resolve(win[name]()).catch((e) => console.warn(errorText(e)));
  };
  $('win-min').addEventListener('click', windowOp('minimize'));
  $('win-close').addEventListener('click', windowOp('close'));
}

function wireNavigation() {
  document.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const go = target.closest('[data-go]');
    if (go && !go.disabled) show(go.dataset.go);
    const link = target.closest('[data-link]');
    if (link && !link.disabled) ask('open_link', { which: link.dataset.link }).catch((err) => console.warn(errorText(err)));
    const locate = target.closest('[data-locate]');
    if (locate && !locate.disabled) locateGame();
  });
  $('github').addEventListener('click', () => ask('open_project_page', {}).catch((e) => console.warn(errorText(e))));
  $('top-settings').addEventListener('click', () => showSettings());
  $('help-btn').addEventListener('click', openHelp);
  $('soon-ok').addEventListener('click', () => $('soon').close());
}

function showLauncherVersion() {
  ask('launcher_version', {}).then(
    (v) => {
      $('launcher-version').textContent = 'Launcher ' + v;
    },
    (e) => console.warn('launcher_version: ' + errorText(e)),
  );
}
