// Ready: the built game, its stats, tabs and Play.

function showReady() {
  show('ready');
}

function openStraight() {
  showReady();
}
