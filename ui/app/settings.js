// Settings and cheats.

function showSettings() {
  rebuildFlow = false;
  freshFiles = false;
  foundFrom = null;
  renderFound();
  show('settings');
}

function showCheats() {
  show('cheats');
}

function setUpSettings() {
  $('settings-back').addEventListener('click', () => (inst ? showReady() : show('home')));
  $('cheats-back').addEventListener('click', () => showSettings());
}
