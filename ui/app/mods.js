// The Mods and DLC tabs of the Ready screen.

// Draws both tabs and their sidebar rows from the install's facts.
function renderModsDlc() {}

// An add-on needs the player's keys before the game can start with it.
function addonKeysNeeded() {
  return false;
}
