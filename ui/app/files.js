// Game files: what kind of dump the player has and where its files are.

let mode = 'files';
let chosen = { files: {}, folders: {} };
let rebuildFlow = false;
let foundFiles = false;
let useFound = true;
let freshFiles = false;
let foundFrom = null;
let checkBad = 0;
let missingMarked = false;

const FIELDS = {
  files: [
    { id: 'base', label: 'Base game', note: 'NSP or XCI, any version', pick: 'file', required: true },
    { id: 'update', label: 'Update 2.2.0', note: 'NSP · not needed if your XCI has it', pick: 'nsp', required: false },
    { id: 'keys', label: 'Keys folder', note: 'Holds prod.keys', pick: 'folder', required: true },
    { id: 'dlc', label: 'DLC folder', note: 'Optional', pick: 'folder', required: false },
  ],
  folders: [
    { id: 'exefs', label: 'ExeFS folder', note: 'Has main and sdk', pick: 'folder', required: true },
    { id: 'romfs', label: 'RomFS folder', note: 'Update applied', pick: 'folder', required: true },
    { id: 'dlc', label: 'DLC folder', note: 'Optional', pick: 'folder', required: false },
    { id: 'keys', label: 'Keys folder', note: 'Optional · for the 4++ Upgrade Pack', pick: 'folder', required: false },
  ],
};

const NOTES = {
  files: 'An NSP also needs title.keys in the keys folder.',
  folders: 'These folders are copied, not changed.',
};

const PICK_FILTERS = {
  file: [{ name: 'NSP or XCI', extensions: ['nsp', 'xci'] }],
  nsp: [{ name: 'NSP', extensions: ['nsp'] }],
};

function usingFound() {
  return rebuildFlow && foundFiles && useFound;
}

function fieldRow(field) {
  const row = document.createElement('div');
  row.className = 'field';
  const label = titleAndNote('label', field.label, field.note);
  label.htmlFor = 'f-' + field.id;
  const input = document.createElement('input');
  input.id = 'f-' + field.id;
  input.type = 'text';
  input.readOnly = true;
  input.value = chosen[mode][field.id] || '';
  input.placeholder = field.required ? 'Not chosen' : 'None';
  input.title = input.value;
  const browse = document.createElement('button');
  browse.type = 'button';
  browse.id = 'browse-' + field.id;
  browse.className = 'secondary browse';
  browse.textContent = 'Browse';
  browse.setAttribute('aria-label', 'Browse: ' + field.label);
  browse.addEventListener('click', () => pick(field));
  row.append(label, input, browse);
  return row;
}

function renderFields() {
  keepFocus($('fields'), () => $('fields').replaceChildren(...FIELDS[mode].map(fieldRow)));
  showPathEnds($('fields'));
  $('files-note').textContent = NOTES[mode];
  updateCheck();
  if (missingMarked) markMissing();
}

function pick(field) {
  const forMode = mode;
  return choosePath({
    title: field.label,
    multiple: false,
    directory: field.pick === 'folder',
    filters: PICK_FILTERS[field.pick] || [],
  }).then((path) => {
    if (path === null) return;
    chosen[forMode][field.id] = path;
    renderFields();
  });
}

function missingFields() {
  if (usingFound()) return [];
  return missingIn(FIELDS[mode], chosen[mode]);
}

function updateCheck() {
  const missing = missingFields();
  setPrimary($('check'), 'Check my files', missing.length ? missing.length + ' left' : '');
  if (missing.length) {
    $('files-note').textContent = chooseSentence(missing);
  } else {
    $('files-note').textContent = usingFound() ? '' : NOTES[mode];
  }
}

function markMissing() {
  missingMarked = true;
  const ids = new Set(missingFields().map((f) => 'f-' + f.id));
  for (const row of $('fields').querySelectorAll('.field')) {
    const input = row.querySelector('input');
    row.classList.toggle('missing', !!input && ids.has(input.id));
  }
}

function renderFound() {
  const found = usingFound();
  $('mode-found').hidden = !(rebuildFlow && foundFiles);
  $('modes').classList.toggle('three', !$('mode-found').hidden);
  for (const b of $('modes').querySelectorAll('.mode')) {
    const on = b.id === 'mode-found' ? found : !found && b.dataset.mode === mode;
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  }
  $('fields').hidden = found;
  $('found-note').hidden = !found;
  updateCheck();
}

function chooseMode(button) {
  useFound = button.id === 'mode-found';
  if (!useFound) {
    if (button.dataset.mode !== mode) missingMarked = false;
    mode = button.dataset.mode;
  }
  renderFields();
  renderFound();
}

// Arrow keys move the choice as in any radio group.
function modeKeys(e) {
  const keys = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
  if (!(e.key in keys)) return;
  const buttons = [...$('modes').querySelectorAll('.mode')].filter((b) => !b.hidden);
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  e.preventDefault();
  const next = buttons[(at + keys[e.key] + buttons.length) % buttons.length];
  chooseMode(next);
  next.focus();
}

function setUpFiles() {
  for (const b of $('modes').querySelectorAll('.mode')) b.addEventListener('click', () => chooseMode(b));
  $('modes').addEventListener('keydown', modeKeys);
  $('fields').addEventListener('submit', (e) => e.preventDefault());
  $('files-back').addEventListener('click', () => (rebuildFlow ? showSettings() : show('home')));
  $('check').addEventListener('click', () => {
    if (missingFields().length) {
      markMissing();
      return;
    }
    show('check');
    runCheck();
  });
  renderFields();
  renderFound();
}
