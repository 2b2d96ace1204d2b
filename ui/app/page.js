'use strict';
// The launcher's page, written as one file per screen under ui/app/ and joined
// in order into the one served app.js, so every file shares one script scope.
// This file comes first: the shell and the page-wide helpers that every screen
// uses. The state that more than one screen uses is the flow's (flow.js); each
// screen's own state stays in its own file, and a screen offers named functions
// to the others. Nothing that the back end, the release list or a test switch
// sends is ever set as markup.

// The window shell's script interface, or null outside the launcher.
const bridge = window.__QOR__ || null;
const invoke = bridge && typeof bridge.invoke === 'function' ? (cmd, args) => bridge.invoke(cmd, args || {}) : null;
const $ = (id) => document.getElementById(id);

const STEPS = ['files', 'check', 'options', 'build', 'play'];
const SVG_NS = 'http://www.w3.org/2000/svg';

// A command call that is a promise even outside the launcher, where it rejects.
function ask(cmd, args) {
  if (!invoke) return Promise.reject(new Error('The launcher is not connected.'));
  try {
    return Promise.resolve(invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// A call whose failure counts as the given fallback.
function askOr(cmd, args, fallback) {
  return ask(cmd, args).catch(() => fallback);
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // No storage: the choice lasts for this run only.
  }
}

function storageRemove(key) {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // No storage: the change lasts for this run only.
  }
}

function chip(text) {
  const li = document.createElement('li');
  li.textContent = text;
  return li;
}

function setToggle(elOrId, on) {
  const el = typeof elOrId === 'string' ? $(elOrId) : elOrId;
  if (el) el.setAttribute('aria-checked', on ? 'true' : 'false');
}

// A line drawing on a 24 x 24 view box.
function icon(path, size, strokeWidth) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', String(strokeWidth));
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  const p = document.createElementNS(SVG_NS, 'path');
  p.setAttribute('d', path);
  svg.appendChild(p);
  return svg;
}

// The marks of check rows and build steps; wait is a spinning ring drawn by the style sheet.
const MARKS = {
  ok: 'M5 12.5l4.5 4.5L19 7',
  warn: 'M12 7v6M12 17v.01',
  bad: 'M7 7l10 10M17 7L7 17',
};

function markFor(state) {
  const mark = document.createElement('span');
  mark.className = 'mark ' + state;
  mark.setAttribute('aria-hidden', 'true');
  if (Object.prototype.hasOwnProperty.call(MARKS, state)) mark.appendChild(icon(MARKS[state], 14, 3));
  return mark;
}

const STATE_WORDS = { ok: 'Fine', warn: 'Check this', bad: 'To fix', wait: 'Checking' };

function resultRow(state, label, detail) {
  const li = document.createElement('li');
  li.className = 'row ' + state;
  const b = document.createElement('b');
  b.textContent = label;
  const d = document.createElement('span');
  d.className = 'detail';
  d.textContent = detail;
  li.append(markFor(state), b, d);
  if (STATE_WORDS[state]) li.setAttribute('aria-label', STATE_WORDS[state] + ': ' + label + '. ' + detail);
  return li;
}

// The right arrow of ready buttons.
const ARROW = 'M5 12h14M13 6l6 6-6 6';

function arrowIcon() {
  const svg = icon(ARROW, 16, 2.8);
  svg.classList.add('arrow');
  return svg;
}

function leftBadge(text) {
  const badge = document.createElement('span');
  badge.className = 'left-badge';
  badge.textContent = text;
  return badge;
}

// A primary button that is ready (with the arrow) or not (with a badge saying what is left).
function setPrimary(button, label, leftText) {
  const ready = !leftText;
  button.classList.toggle('not-ready', !ready);
  button.replaceChildren(document.createTextNode(label + ' '), ready ? arrowIcon() : leftBadge(leftText));
  button.setAttribute('aria-label', ready ? label : label + ' (' + leftText + ')');
}

// Opens a modal popup, once; the flow notes it as open until it closes.
function openModal(dialog) {
  if (dialog.open) return;
  notePopupOpen(dialog);
  showPopup(dialog);
}

// Every popup opens here: a new view whose controls the player has not seen yet.
function showPopup(dialog) {
  dialog.showModal();
  viewChanged();
  popupOpened(dialog);
}

// A popup closed a moment ago may not have told the flow yet: the page's own
// word on what is open wins.
function notePopupOpen(dialog) {
  if (!flow.openPopup(dialog.id)) {
    flow.closePopup(dialog.id);
    flow.openPopup(dialog.id);
  }
}

// Opens a modal popup; answers true when its yes button closes it, false for
// its no button or Escape, and false at once when the popup is open already.
function confirmPopup(dialog, yes, no) {
  if (dialog.open) return Promise.resolve(false);
  notePopupOpen(dialog);
  return new Promise((resolve) => {
    let answer = false;
    const onYes = () => {
      answer = true;
      dialog.close();
    };
    const onNo = () => dialog.close();
    yes.addEventListener('click', onYes);
    no.addEventListener('click', onNo);
    dialog.addEventListener(
      'close',
      () => {
        yes.removeEventListener('click', onYes);
        no.removeEventListener('click', onNo);
        resolve(answer);
      },
      { once: true },
    );
    showPopup(dialog);
  });
}

// The shell's open dialog: the chosen path, or null when cancelled or outside
// the launcher. One picker at a time: while one is open another answers null.
function choosePath(request) {
  const dialog = bridge && bridge.dialog;
  if (!dialog || typeof dialog.open !== 'function') return Promise.resolve(null);
  const asked = flow.run('picker', () => {
    viewChanged();
    return askPicker(dialog, request);
  });
  if (!asked) return Promise.resolve(null);
  // The picker is a view of its own: a press aimed at it is not delivered to the page.
  asked.then(viewChanged, viewChanged);
  return asked;
}

function askPicker(dialog, request) {
  return Promise.resolve(dialog.open(request)).then(
    (answer) => {
      const path = Array.isArray(answer) ? answer[0] : answer;
      return typeof path === 'string' && path !== '' ? path : null;
    },
    (e) => {
      console.warn('picker: ' + errorText(e));
      return null;
    },
  );
}

// An element holding a bold title over a small note, both as text.
function titleAndNote(tag, title, note) {
  const el = document.createElement(tag);
  const b = document.createElement('b');
  b.textContent = title;
  const small = document.createElement('small');
  small.textContent = note;
  el.append(b, small);
  return el;
}

// Text with one part in bold, every part set as text.
function textWithBold(el, before, bold, after) {
  const b = document.createElement('b');
  b.textContent = bold;
  el.replaceChildren(document.createTextNode(before), b, document.createTextNode(after || ''));
}

// Redraws a container's rows; the control that had the focus gets it back by
// its id, so the next Tab goes on from the control just used.
function keepFocus(container, draw) {
  const had = document.activeElement;
  const id = had && had !== container && container.contains(had) ? had.id : '';
  draw();
  const again = id ? $(id) : null;
  if (again && again !== document.activeElement) again.focus();
}

// A radio group or a tab list has one Tab stop, its chosen item: the arrow
// keys move the choice, Left and Up to the previous item, Right and Down to
// the next (round the ends), and with `ends` Home and End to the first and
// the last. The focus moves first; the choice follows it.
function arrowKeys(group, selector, choose, ends) {
  const steps = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
  group.addEventListener('keydown', (e) => {
    const items = [...group.querySelectorAll(selector)].filter((b) => !b.hidden && !b.disabled);
    const at = items.indexOf(document.activeElement);
    if (at < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
    let next;
    if (e.key in steps) next = (at + steps[e.key] + items.length) % items.length;
    else if (ends && e.key === 'Home') next = 0;
    else if (ends && e.key === 'End') next = items.length - 1;
    else return;
    e.preventDefault();
    if (next === at) return;
    items[next].focus();
    choose(items[next]);
  });
}

// The one Tab stop of a group: the chosen item (the first when none is).
function rovingTabStop(items, isChosen) {
  const list = [...items];
  const stop = list.find(isChosen) || list.find((b) => !b.hidden) || null;
  for (const b of list) b.tabIndex = b === stop ? 0 : -1;
}

// A read-only field holding a long path shows its end: the file name.
function showPathEnds(root) {
  for (const input of root.querySelectorAll('input[readonly]')) input.scrollLeft = input.scrollWidth;
}

// The message popup.
function popup(title, text) {
  $('popup-title').textContent = title;
  $('popup-text').textContent = text;
  openModal($('popup'));
  $('popup-ok').focus();
}

/* Work that a control starts */

// A control that starts work: a press runs `work` through the flow under
// `key`, so a second press (or another control of the same work) while it runs
// is ignored; meanwhile the control shows busy. Answers the work's promise, or
// null when it was refused.
function runBusy(control, key, work) {
  const running = flow.run(key, work);
  if (!running) return null;
  showBusy(control, true);
  running.then(
    () => showBusy(control, false),
    (e) => {
      showBusy(control, false);
      console.warn(key + ': ' + errorText(e));
    },
  );
  return running;
}

function startsWork(control, key, work) {
  control.addEventListener('click', (e) => runBusy(control, typeof key === 'function' ? key() : key, () => work(e)));
}

function showBusy(control, on) {
  if (!control) return;
  control.classList.toggle('busy', on);
  if (on) control.setAttribute('aria-busy', 'true');
  else control.removeAttribute('aria-busy');
}

/* The system */

// Where the player's system override is kept.
const OS_KEY = 'qor-os-override';

function detectLinux() {
  if (window.__QOR_OS !== undefined && window.__QOR_OS !== null) return window.__QOR_OS === 'linux';
  const ua = navigator.userAgent;
  return ua.includes('Linux') && !ua.includes('Windows') && !ua.includes('Android');
}

function storedOs() {
  const v = storageGet(OS_KEY);
  return v === 'linux' || v === 'windows' ? v : null;
}

// The system's words and looks, from the flow's system.
function applyOs() {
  const linux = flow.LINUX;
  document.documentElement.classList.toggle('os-linux', linux);
  for (const el of document.querySelectorAll('.saves-place')) {
    el.textContent = linux ? 'In your home folder' : 'In AppData';
  }
  const menuName = linux ? 'App menu entry' : 'Start menu entry';
  for (const el of document.querySelectorAll('.startmenu-name')) el.textContent = menuName;
  const sw = $('set-startmenu');
  if (sw) sw.setAttribute('aria-label', menuName);
}

// Saves the flow's install.
function saveInst() {
  return ask('save_state', { state: flow.inst }).catch((e) => popup('Settings', 'Could not save: ' + errorText(e)));
}
