// The Mods and DLC tabs' words and rules: mod labels, which mods are on, the
// groups of mods that clash, the summaries of the sidebar rows and the add-on
// rows. Pure: node's tests load this file on its own.

const MOD_SUFFIX = /_[0-9a-f]{5}$/;
const UPGRADE_INDEX = 100;

function textList(value) {
  return Array.isArray(value) ? value.filter((s) => typeof s === 'string') : [];
}

// A folder name as the player reads it: the download site's "_abcde" suffix
// dropped, "_" as blanks, each word starting with a lower-case letter capitalised.
function modLabel(name) {
  return String(name)
    .replace(MOD_SUFFIX, '')
    .replace(/_/g, ' ')
    .split(' ')
    .map((word) => (/^[a-z]/.test(word) ? word[0].toUpperCase() + word.slice(1) : word))
    .join(' ');
}

// A mod is on unless the disabled list names it, letters compared without case.
function modIsOn(name, disabled) {
  const lower = String(name).toLowerCase();
  return !textList(disabled).some((d) => d.toLowerCase() === lower);
}

// The groups of mods that clash: an overlap with two or more mods on, not all
// of them known to work together; a group inside a bigger one is settled with
// it, so only the bigger one shows. Names in the ok lists compare exactly.
function modClashes(info, disabled) {
  const overlaps = info && Array.isArray(info.modOverlaps) ? info.modOverlaps : [];
  const taken = new Set();
  const groups = [];
  for (const overlap of overlaps) {
    const mods = textList(overlap && overlap.mods);
    const ok = textList(overlap && overlap.ok);
    const on = mods.filter((m) => modIsOn(m, disabled));
    const key = mods.join('/');
    if (on.length < 2 || taken.has(key)) continue;
    if (ok.length && on.every((m) => ok.includes(m))) continue;
    taken.add(key);
    groups.push(mods);
  }
  return groups.filter((g) => !groups.some((big) => big.length > g.length && g.every((m) => big.includes(m))));
}

// The tag of a mod inside a clash group: the last mod on is the one the game uses.
function clashTag(group, name, disabled) {
  if (!modIsOn(name, disabled)) return null;
  const on = group.filter((m) => modIsOn(m, disabled));
  return on[on.length - 1] === name ? 'Used' : 'Not used';
}

function clashTitle(count) {
  return count === 1 ? '1 group of mods clash' : count + ' groups of mods clash';
}

// The Mods row of the sidebar.
function modsSummary(mods, disabled) {
  const names = textList(mods);
  if (!names.length) return 'None';
  if (!textList(disabled).length) return names.length === 1 ? modLabel(names[0]) : names.length + ' mods';
  const on = names.filter((m) => modIsOn(m, disabled)).length;
  return on + ' of ' + names.length + ' active';
}

// "All your mods work together." may show once a switch has settled the last clash.
function modsFixedAfter(groupsBefore, groupsAfter, wasFixed) {
  return groupsAfter === 0 && (groupsBefore > 0 || wasFixed);
}

/* Add-ons */

function isRecognised(entry) {
  return !!entry && typeof entry.index === 'number';
}

function dlcName(entry) {
  if (!isRecognised(entry)) return String((entry && entry.file) || '');
  return entry.index === UPGRADE_INDEX ? 'Tamberlin 4++ Upgrade' : 'Add-on ' + entry.index;
}

// The right side of an add-on row: its state and, for one left out, why.
function dlcStatus(entry) {
  if (!isRecognised(entry)) {
    const reason = entry && typeof entry.reason === 'string' && entry.reason ? entry.reason : 'The game leaves it out';
    return { leftOut: true, words: 'Not recognised', reason };
  }
  return { leftOut: false, words: entry.needsKeys === true ? 'Needs prod.keys to unpack' : 'Checked', reason: null };
}

function dlcKeysNeeded(list) {
  return Array.isArray(list) && list.some((e) => e && e.needsKeys === true);
}

// The DLC row of the sidebar.
function dlcSummary(list, checked) {
  const entries = Array.isArray(list) ? list : [];
  if (dlcKeysNeeded(entries)) return 'Needs prod.keys';
  const dlc = typeof checked === 'number' ? checked : entries.filter(isRecognised).length;
  const out = Math.max(0, entries.length - dlc);
  if (dlc > 0) return dlc + ' checked' + (out > 0 ? ' · ' + out + ' not recognised' : '');
  return out > 0 ? out + ' not recognised' : 'None';
}

if (typeof module === 'object' && module) {
  module.exports = {
    modLabel, modIsOn, modClashes, clashTag, clashTitle, modsSummary, modsFixedAfter,
    dlcName, dlcStatus, dlcKeysNeeded, dlcSummary,
  };
}
