// The Options screen's rules: the install folder, the switches' words and the
// download and disk estimates. Pure: node's tests load this file on its own.

const INSTALL_TAIL = 'QOR Zarore';
const WINDOWS_INSTALL = 'C:\\Games\\QOR Zarore';
const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

function separatorOf(linux) {
  return linux ? '/' : '\\';
}

// Windows: a fixed folder. Linux: in the home folder, empty while it is not known.
function defaultInstall(linux, home) {
  if (!linux) return WINDOWS_INSTALL;
  if (typeof home !== 'string' || home === '') return '';
  return home.replace(/\/+$/, '') + '/Games/' + INSTALL_TAIL;
}

function endsWithTail(folder) {
  return folder.toLowerCase().endsWith(INSTALL_TAIL.toLowerCase());
}

// A chosen folder gets the "QOR Zarore" tail unless it already ends with it.
function withTail(folder, linux) {
  if (endsWithTail(folder)) return folder;
  return folder.replace(/[\\/]+$/, '') + separatorOf(linux) + INSTALL_TAIL;
}

// Two spellings of one folder share a key; Windows ignores case and slash kind.
function folderKey(folder, linux) {
  const trimmed = String(folder).replace(/[\\/]+$/, '');
  return linux ? trimmed : trimmed.replace(/\//g, '\\').toLowerCase();
}

function sameFolder(a, b, linux) {
  return folderKey(a, linux) === folderKey(b, linux);
}

// Where a new install folder stands against the built install's:
// 'same' (the chosen folder or its result is the install), 'inside' it, or 'other'.
function placeAgainst(chosen, result, install, linux) {
  if (sameFolder(chosen, install, linux) || sameFolder(result, install, linux)) return 'same';
  const sep = separatorOf(linux);
  if ((folderKey(result, linux) + sep).startsWith(folderKey(install, linux) + sep)) return 'inside';
  return 'other';
}

// After the system override: a default folder becomes the new system's
// default; a folder ending in separators and the tail gets the new system's separator.
function folderForSystem(folder, wasDefault, linux, home) {
  if (wasDefault) return defaultInstall(linux, home);
  const tail = /[\\/]+qor zarore$/i;
  if (tail.test(folder)) return folder.replace(tail, separatorOf(linux) + INSTALL_TAIL);
  return folder;
}

// The graphics card line and whether DLSS is offered: only the first NVIDIA name counts.
function cardOf(names) {
  const list = (Array.isArray(names) ? names : []).filter((n) => typeof n === 'string' && n !== '');
  const nvidia = list.find((n) => n.toLowerCase().includes('nvidia'));
  return { name: nvidia || list[0] || null, rtx: !!nvidia && nvidia.toLowerCase().includes('rtx') };
}

// The switches in screen order, with the notes for this system and card.
function switchRows(linux, rtx, bundled) {
  let dlssNote = 'Upscaling, frame generation, Reflex · about 325 MB';
  if (!rtx) dlssNote = 'Needs an NVIDIA RTX graphics card';
  else if (linux) dlssNote = 'Upscaling · about 60 MB';
  return [
    { key: 'fsr', title: 'AMD FSR', note: `Upscaling and frame generation, any graphics card · about ${linux ? 200 : 240} MB` },
    { key: 'dlss', title: 'NVIDIA DLSS', note: dlssNote, needsRtx: true },
    {
      key: 'freeUp',
      title: 'Free up space after building',
      note: `Deletes the tools and build files (${bundled ? '2 GB' : '1.3 GB'}). Updates then download them and rebuild`,
    },
    { key: 'desktop', title: 'Desktop shortcut', note: 'Opens the launcher' },
    { key: 'startMenu', title: linux ? 'App menu entry' : 'Start menu entry', note: 'Opens the launcher' },
  ];
}

// A launcher with its builder folder fetches the compiler on Windows; Linux uses the system's.
function fetchesCompiler(bundled, linux) {
  return bundled && !linux;
}

function downloadMB(choices, rtx, bundled, linux) {
  let mb = fetchesCompiler(bundled, linux) ? 182 : 0;
  if (choices.fsr) mb += linux ? 200 : 240;
  if (choices.dlss && rtx) mb += linux ? 60 : 325;
  return mb;
}

// Bytes the build needs; the copied game files are not counted when the build
// reuses those already in the same install folder.
function diskNeeded(choices, rtx, bundled, linux, reusesGameFiles) {
  let bytes = reusesGameFiles ? 0 : 8.5 * GIB;
  bytes += 2.4 * GIB;
  if (fetchesCompiler(bundled, linux)) bytes += 737 * MIB;
  return bytes + downloadMB(choices, rtx, bundled, linux) * MIB;
}

if (typeof module === 'object' && module) {
  module.exports = {
    defaultInstall, withTail, folderKey, sameFolder, placeAgainst, folderForSystem,
    cardOf, switchRows, downloadMB, diskNeeded, separatorOf,
  };
}
