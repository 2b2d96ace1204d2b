// Update offers for the launcher and the game code.

let updatesFor = null;

function newerLauncher() {
  return ask('check_updates', { install: options.install || '', built: '' }).then(
    (answer) => (answer && answer.launcher) || null,
    () => null,
  );
}

function offerLauncher() {
  return false;
}

// The offers shown from the Ready screen.
function showUpdates() {
  return Promise.resolve();
}

function updatePopupOpen() {
  const dlg = $('update-dlg');
  return !!(dlg && dlg.open);
}
