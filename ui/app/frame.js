// The frame: one screen at a time, the steps bar, the top bar and the status
// bar, and the rule that a press meant for a view that has just gone reaches
// nothing behind it.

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

// While a build runs only the Build screen shows.
function show(name) {
  if (flow.buildRunning && name !== 'build') return;
  const was = currentScreen();
  for (const s of screens()) s.hidden = s.dataset.screen !== name;
  lightStep(STEPS.indexOf(name));
  const shown = [...screens()].find((s) => !s.hidden);
  if (!shown) return;
  showPathEnds(shown);
  if (was === name) return;
  viewChanged();
  focusHeading(shown);
}

// A screen that comes into view takes the focus to its heading, wherever it
// was (a control of the screen before, the top bar, nothing); focus in an
// open popup stays where it is.
function focusHeading(screen) {
  const had = document.activeElement;
  if (had && had.closest('dialog[open]')) return;
  focusTitle(screen.querySelector('h1'));
}

// The focus is on nothing: the page itself, or a control that has just
// hidden or been turned off.
function focusLost() {
  const had = document.activeElement;
  return !had || had === document.body || had.disabled === true || had.getClientRects().length === 0;
}

// Focus left on a control that has just hidden, or on nothing, goes to `heading`.
function focusFromHidden(heading) {
  if (focusLost()) focusTitle(heading);
}

// Focus that fell to nothing goes where a keyboard player goes on: to
// `control` when it can take it, else to the shown screen's heading.
function focusWhereLost(control) {
  if (!focusLost()) return;
  if (control && !control.disabled && control.getClientRects().length > 0) control.focus();
  else focusTitle(shownHeading());
}

function shownHeading() {
  const shown = [...screens()].find((s) => !s.hidden);
  return shown ? shown.querySelector('h1') : null;
}

// A heading that takes the focus to be read, without becoming a Tab stop.
function focusTitle(heading) {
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

// Help and Settings wait while a build runs.
function syncTopBar() {
  const free = !flow.buildRunning;
  setBarButton('help-btn', free, 'Help');
  setBarButton('top-settings', free, 'Settings');
}

function setGameVersion(info) {
  let text = info && typeof info.version === 'string' ? info.version : '';
  const paren = text.indexOf('(');
  if (paren >= 0) text = text.slice(0, paren).replace(/\s+$/, '');
  $('game-version').textContent = text || 'QOR Zarore';
}

// The Find buttons: the back end asks for the folder with its own picker.
function locateGame() {
  viewChanged();
  return ask('locate_installed_game', {}).then(
    (state) => {
      viewChanged();
      flow.setInstall(state);
      syncTopBar();
      showReady();
    },
    (e) => {
      viewChanged();
      const text = errorText(e);
      if (!text.includes('No folder chosen')) popup('No game found there', text);
    },
  );
}

/* Presses that outlive their view */

// Each change of view (a screen shown, a popup opened or closed, a popup's
// page turned) starts a new generation; a press belongs to the generation it
// began in.
let viewGen = 0;
let pressGen = 0;

function viewChanged() {
  viewGen += 1;
}

// A click is not delivered when its control is no longer shown (the second of
// two quick activations after the first hid it), or when it is the later
// click of a double click whose first click changed the view: the player
// aimed at the view that has gone, not at what now stands under the pointer.
function stalePress(e) {
  const target = e.target instanceof Element ? e.target : null;
  if (e.detail <= 1) pressGen = viewGen;
  if (!target || target === document.documentElement || target === document.body) return false;
  if (target.getClientRects().length === 0) return true;
  return e.detail > 1 && pressGen !== viewGen;
}

// A press on a control that has just changed its meaning (its page turned,
// its popup opened), within the time of a double press, by key as by pointer,
// was aimed at what stood there before (press_rules.js).
const pressRule = createPressRule();

// What a player presses: buttons and whatever else a click or a key
// activates. A label stands for its control.
const PRESSABLE =
  'button, a[href], input, select, textarea, summary, [role="button"], [role="switch"], [role="tab"], [role="radio"]';

function pressedControl(target) {
  if (!(target instanceof Element)) return null;
  const label = target.closest('label');
  if (label && label.control) return label.control;
  return target.closest(PRESSABLE) || target;
}

// Controls that mean something else from now on (a wizard's page turned).
function meaningChanged(...controls) {
  for (const control of controls) pressRule.changed(control);
}

// A popup's controls are new to the player when it opens: a press that
// opened it, or one made just before, never answers it.
function popupOpened(dialog) {
  meaningChanged(...dialog.querySelectorAll(PRESSABLE));
}

function overtakenPress(e) {
  return pressRule.dropped(pressedControl(e.target));
}

// The ms until a press on the element is taken (a player who has seen it).
function pressSettlesIn(element) {
  return pressRule.settlesIn(pressedControl(element));
}

// A key held down repeats its keydown: the control it activates does its work
// once, for the press, not for each repeat.
const ACTIVATING_KEYS = new Set(['Enter', ' ']);
const KEY_ACTIVATED =
  'button, a[href], summary, [role="button"], [role="switch"], [role="tab"], [role="radio"], ' +
  'input[type="checkbox"], input[type="radio"], input[type="button"], input[type="submit"], input[type="reset"]';

function repeatedActivation(e) {
  return e.repeat && ACTIVATING_KEYS.has(e.key) && e.target instanceof Element && e.target.matches(KEY_ACTIVATED);
}

function wirePressGuard() {
  document.addEventListener(
    'keydown',
    (e) => {
      if (!repeatedActivation(e)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    },
    true,
  );
  document.addEventListener(
    'click',
    (e) => {
      const stale = stalePress(e);
      const overtaken = overtakenPress(e);
      if (!stale && !overtaken) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    },
    true,
  );
  // Every popup tells the flow when it closes, however it closes; focus it
  // leaves on nothing (Escape from a popup opened at start) goes to the screen.
  for (const dialog of document.querySelectorAll('dialog')) {
    dialog.addEventListener('close', () => {
      flow.closePopup(dialog.id);
      viewChanged();
      focusWhereLost(null);
    });
  }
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
    const win = bridge && bridge.window;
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
    if (locate && !locate.disabled) runBusy(locate, 'find the game', locateGame);
  });
  $('github').addEventListener('click', () => ask('open_project_page', {}).catch((e) => console.warn(errorText(e))));
  $('top-settings').addEventListener('click', () => showSettings());
  $('help-btn').addEventListener('click', openHelp);
  $('popup-ok').addEventListener('click', () => $('popup').close());
}

function showLauncherVersion() {
  ask('launcher_version', {}).then(
    (v) => {
      $('launcher-version').textContent = 'Launcher ' + v;
    },
    (e) => console.warn('launcher_version: ' + errorText(e)),
  );
}
