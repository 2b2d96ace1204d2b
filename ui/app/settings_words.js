// Settings' and the Cheats screen's words: the pager, the downloads and
// versions lines, the saves move question, the uninstall size notes and the
// cheats note. Pure: node's tests load this file on its own.

const SETTINGS_PAGES = ['playing', 'where things are kept', 'launcher'];

// The pager at page n: its number, which arrows work and their hover texts.
function pagerState(n) {
  const at = Math.min(SETTINGS_PAGES.length, Math.max(1, n));
  return {
    at,
    num: at + ' / ' + SETTINGS_PAGES.length,
    prevDisabled: at === 1,
    nextDisabled: at === SETTINGS_PAGES.length,
    prevTitle: at > 1 ? 'Back: ' + SETTINGS_PAGES[at - 2] : '',
    nextTitle: at < SETTINGS_PAGES.length ? 'Next: ' + SETTINGS_PAGES[at] : '',
  };
}

function downloadsLine(fsr, dlss) {
  const names = [];
  if (fsr) names.push('AMD FSR');
  if (dlss) names.push('NVIDIA DLSS');
  return names.length ? names.join(' and ') : 'No upscaler downloads';
}

// "Launcher <version> · Game <version>" from the status bar's two texts.
function versionsLine(launcherText, gameText) {
  const launcher = String(launcherText).replace(/^Launcher ?/, '');
  const game = String(gameText).replace(/^QOR Zarore ?/, '');
  return 'Launcher ' + launcher + ' · Game ' + game;
}

function moveText(to, savesPlace) {
  if (to === 'appdata') {
    return 'Your saves and settings move to ' + savesPlace + '. They stay there if the game folder is deleted.';
  }
  return 'Your saves and settings move into the game folder, next to the game.';
}

// The size note after a keep tick: "(empty)" says that the folder was looked at.
function keepSizeNote(bytes, sizeWords) {
  return typeof bytes === 'number' && bytes > 0 ? '(' + sizeWords(bytes) + ')' : '(empty)';
}

function cheatsNote(running, cheatsPageOn) {
  if (running) return 'The game is running: close it to change these';
  if (!cheatsPageOn) return 'The Cheats page is off in Settings: no cheat works until it is on';
  return '';
}

if (typeof module === 'object' && module) {
  module.exports = { SETTINGS_PAGES, pagerState, downloadsLine, versionsLine, moveText, keepSizeNote, cheatsNote };
}
