// Game files: what kind of dump the player has and where its files are. The
// choices themselves are the flow's (mode, chosen, the found files).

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

function fieldRow(field) {
  const row = document.createElement('div');
  row.className = 'field';
  const label = titleAndNote('label', field.label, field.note);
  label.htmlFor = 'f-' + field.id;
  const input = document.createElement('input');
  input.id = 'f-' + field.id;
  input.type = 'text';
  input.readOnly = true;
  input.value = flow.chosen[flow.mode][field.id] || '';
  input.placeholder = field.required ? 'Not chosen' : 'None';
  input.title = input.value;
  const browse = document.createElement('button');
  browse.type = 'button';
  browse.id = 'browse-' + field.id;
  browse.className = 'secondary browse';
  browse.textContent = 'Browse';
  browse.setAttribute('aria-label', 'Browse: ' + field.label);
  startsWork(browse, 'browse', () => pick(field));
  row.append(label, input, browse);
  return row;
}

function renderFields() {
  const mode = flow.mode;
  keepFocus($('fields'), () => $('fields').replaceChildren(...FIELDS[mode].map(fieldRow)));
  showPathEnds($('fields'));
  $('files-note').textContent = NOTES[mode];
  updateCheck();
  if (missingMarked) markMissing();
}

function pick(field) {
  const forMode = flow.mode;
  return choosePath({
    title: field.label,
    multiple: false,
    directory: field.pick === 'folder',
    filters: PICK_FILTERS[field.pick] || [],
  }).then((path) => {
    if (path === null) return;
    flow.choosePath(forMode, field.id, path);
    renderFields();
  });
}

function missingFields() {
  if (flow.usingFound()) return [];
  return missingIn(FIELDS[flow.mode], flow.chosen[flow.mode]);
}

function updateCheck() {
  const missing = missingFields();
  setPrimary($('check'), 'Check my files', missing.length ? missing.length + ' left' : '');
  if (missing.length) {
    $('files-note').textContent = chooseSentence(missing);
  } else {
    $('files-note').textContent = flow.usingFound() ? '' : NOTES[flow.mode];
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
  const found = flow.usingFound();
  $('mode-found').hidden = !(flow.rebuildFlow && flow.foundFiles);
  $('modes').classList.toggle('three', !$('mode-found').hidden);
  for (const b of $('modes').querySelectorAll('.mode')) {
    const on = b.id === 'mode-found' ? found : !found && b.dataset.mode === flow.mode;
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  }
  $('fields').hidden = found;
  $('found-note').hidden = !found;
  updateCheck();
}

function chooseMode(button) {
  const next = button.id === 'mode-found' ? 'found' : button.dataset.mode;
  if (next !== 'found' && next !== flow.mode) missingMarked = false;
  flow.chooseMode(next);
  renderFields();
  renderFound();
}

function setUpFiles() {
  for (const b of $('modes').querySelectorAll('.mode')) b.addEventListener('click', () => chooseMode(b));
  arrowKeys($('modes'), '.mode', chooseMode);
  $('fields').addEventListener('submit', (e) => e.preventDefault());
  $('files-back').addEventListener('click', () => (flow.rebuildFlow ? showSettings() : show('home')));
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
