// Options: the build's choices and the install folder.

let options = { fsr: true, dlss: false, freeUp: false, desktop: true, startMenu: false, install: '', saves: 'install' };
let optionsFromPlay = false;

function loadOptions() {
  return Promise.resolve();
}

function fixSlashFolder() {
  return Promise.resolve();
}

function setUpOptions() {
  $('options-back').addEventListener('click', () => show('check'));
}
