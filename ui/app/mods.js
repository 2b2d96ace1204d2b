// The Mods and DLC tabs of the Ready screen. Both are drawn from the install's
// facts; a mod switch redraws the Mods tab from the answer alone, without a new scan.

const MOD_SWITCH_MS = 160;
const REFRESH_TURN_MS = 450;

let modsInfo = null;
let modsFixed = false;

function modsDisabled() {
  const inst = flow.inst;
  if (inst && Array.isArray(inst.disabledMods)) return inst.disabledMods;
  if (modsInfo && Array.isArray(modsInfo.disabledMods)) return modsInfo.disabledMods;
  return [];
}

function modNames() {
  return modsInfo && Array.isArray(modsInfo.mods) ? modsInfo.mods.filter((m) => typeof m === 'string') : [];
}

function tagSpan(text, className, path) {
  const tag = document.createElement('span');
  tag.className = 'mod-tag ' + className;
  if (path) tag.appendChild(icon(path, 12, 3));
  tag.appendChild(document.createTextNode(text));
  return tag;
}

// One mod: its label (the folder name on hover), a tag when any, and its switch.
function modRow(name, tag, where) {
  const on = modIsOn(name, modsDisabled());
  const li = document.createElement('li');
  li.className = 'mod-row' + (on ? '' : ' disabled');
  const label = document.createElement('b');
  label.textContent = modLabel(name);
  label.title = name;
  li.appendChild(label);
  if (tag === 'Used') li.appendChild(tagSpan('Used', 'used', MARKS.ok));
  else if (tag === 'Not used') li.appendChild(tagSpan('Not used', 'unused'));
  else if (tag === 'Clashes') li.appendChild(tagSpan('Clashes', 'clashes', MARKS.warn));
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'toggle';
  toggle.setAttribute('role', 'switch');
  toggle.setAttribute('aria-label', modLabel(name));
  toggle.dataset.mod = name;
  toggle.dataset.where = where;
  setToggle(toggle, on);
  // One switch at a time: a press while a switch's answer is awaited is ignored.
  toggle.addEventListener('click', () => modsInfo && runBusy(toggle, 'mod switch', () => toggleMod(name, where, toggle)));
  li.appendChild(toggle);
  return li;
}

function clashCard(group, disabled) {
  const card = document.createElement('ul');
  card.className = 'clash-group';
  card.replaceChildren(...group.map((m) => modRow(m, clashTag(group, m, disabled), 'group')));
  return card;
}

function showModsFixed(on) {
  const line = $('mod-fixed');
  if (line.classList.contains('on') === on) return;
  line.classList.toggle('on', on);
  if (on) line.replaceChildren(icon(MARKS.ok, 14, 3), document.createTextNode('All your mods work together.'));
  else line.replaceChildren();
}

function drawModsRow(names, disabled, groups) {
  const row = $('row-mods');
  const value = $('row-mods-value');
  row.classList.toggle('warn', groups.length > 0);
  if (groups.length) value.replaceChildren(icon(MARKS.warn, 13, 3), document.createTextNode('Some clash'));
  else value.replaceChildren(document.createTextNode(modsSummary(names, disabled)));
  $('tab-mods-dot').hidden = groups.length === 0;
  if (groups.length) $('tab-mods').setAttribute('aria-label', 'Mods, some clash');
  else $('tab-mods').removeAttribute('aria-label');
}

function renderMods() {
  const disabled = modsDisabled();
  const names = modNames();
  const groups = modClashes(modsInfo, disabled);
  $('mod-clash').hidden = groups.length === 0;
  $('mod-clash-title').textContent = clashTitle(groups.length);
  $('mod-clash-groups').replaceChildren(...groups.map((g) => clashCard(g, disabled)));
  showModsFixed(modsFixed && groups.length === 0);
  const clashing = new Set(groups.flat());
  $('mod-list-label').hidden = names.length === 0;
  if (names.length) {
    $('mod-list').replaceChildren(
      ...names.map((m) => modRow(m, clashing.has(m) && modIsOn(m, disabled) ? 'Clashes' : null, 'list')),
    );
  } else {
    const none = chip('None. Put mods in mods/contents/ (as individual mod folders or the game ID folder).');
    none.className = 'none';
    $('mod-list').replaceChildren(none);
  }
  drawModsRow(names, disabled, groups);
}

function focusModSwitch(name, where) {
  const switches = [...document.querySelectorAll('[data-panel="mods"] .toggle[data-mod]')];
  const same = (w) => switches.find((s) => s.dataset.mod === name && s.dataset.where === w);
  const target = same(where) || same('list') || switches[0];
  if (target) target.focus();
}

async function toggleMod(name, where, toggle) {
  const disabled = modsDisabled();
  const before = modClashes(modsInfo, disabled).length;
  const enabled = !modIsOn(name, disabled);
  setToggle(toggle, enabled);
  let failure = null;
  try {
    const [answer] = await Promise.all([ask('set_mod_enabled', { modName: name, enabled }), waitMs(MOD_SWITCH_MS)]);
    const list = Array.isArray(answer) ? answer.filter((s) => typeof s === 'string') : [...disabled];
    flow.changeInstall({ disabledMods: list });
    modsInfo.disabledMods = list;
    modsFixed = modsFixedAfter(before, modClashes(modsInfo, list).length, modsFixed);
  } catch (e) {
    failure = errorText(e);
  }
  renderMods();
  focusModSwitch(name, where);
  if (failure !== null) popup('Mod toggle failed', failure);
}

/* DLC */

function dlcRow(entry) {
  const status = dlcStatus(entry);
  const li = document.createElement('li');
  li.className = 'dlc-row' + (status.leftOut ? ' left-out' : '');
  const name = document.createElement('div');
  name.className = 'dlc-name';
  const b = document.createElement('b');
  b.textContent = dlcName(entry);
  name.appendChild(b);
  if (!status.leftOut && typeof entry.id === 'string') {
    const id = document.createElement('code');
    id.textContent = entry.id;
    name.appendChild(id);
  }
  const state = document.createElement('div');
  state.className = 'dlc-state';
  const words = document.createElement('span');
  words.textContent = status.words;
  state.appendChild(words);
  if (status.reason) {
    const why = document.createElement('small');
    why.textContent = status.reason;
    state.appendChild(why);
  }
  li.append(name, state);
  return li;
}

function renderDlc(info) {
  const list = Array.isArray(info.dlcList) ? info.dlcList.filter((e) => e && typeof e === 'object') : [];
  $('dlc-keys-box').hidden = !dlcKeysNeeded(list);
  if (list.length) {
    $('dlc-list').replaceChildren(...list.map(dlcRow));
  } else {
    const none = chip('None. Put DLC NSPs in the DLC folder.');
    none.className = 'none';
    $('dlc-list').replaceChildren(none);
  }
  $('row-dlc-value').textContent = dlcSummary(list, info.dlc);
}

// Draws both tabs and their sidebar rows from the install's facts.
function renderModsDlc(info) {
  if (!info || typeof info !== 'object') return;
  const disabled = Array.isArray(info.disabledMods) ? info.disabledMods : modsDisabled();
  flow.changeInstall({ disabledMods: disabled });
  modsInfo = info;
  modsFixed = false;
  renderMods();
  renderDlc(info);
}

// An add-on needs the player's keys before the game can start with it.
function addonKeysNeeded() {
  return !$('dlc-keys-box').hidden;
}

async function giveDlcKeys() {
  if (!flow.inst) return;
  const path = await choosePath({
    title: 'prod.keys',
    multiple: false,
    directory: false,
    filters: [{ name: 'prod.keys', extensions: ['keys'] }],
  });
  if (!path) return;
  const button = $('dlc-keys-btn');
  $('dlc-keys-input').value = path;
  button.disabled = true;
  try {
    renderModsDlc(await ask('set_dlc_keys', { install: flow.inst.install, path }));
  } catch (e) {
    popup('DLC keys', errorText(e));
  } finally {
    button.disabled = false;
  }
}

// Restarts the icon's one turn even when it is still turning.
function turnOnce(svg) {
  svg.classList.remove('turning');
  void svg.getBoundingClientRect();
  svg.classList.add('turning');
}

async function refreshModsDlc(button) {
  if (!flow.inst) return;
  const svg = button.querySelector('svg');
  button.disabled = true;
  turnOnce(svg);
  const started = Date.now();
  const info = await askOr('install_info', { install: flow.inst.install }, null);
  if (info && typeof info === 'object' && flow.inst) renderModsDlc(info);
  await waitMs(Math.max(0, REFRESH_TURN_MS - (Date.now() - started)));
  svg.classList.remove('turning');
  button.disabled = false;
}

function setUpModsDlc() {
  startsWork($('dlc-keys-btn'), 'dlc keys', giveDlcKeys);
  for (const b of document.querySelectorAll('[data-refresh]')) b.addEventListener('click', () => refreshModsDlc(b));
}
