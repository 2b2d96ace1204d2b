// Presses aimed at what a control meant a moment ago. A press that turns a
// wizard's Next into its next page's button (or Back into Cancel) is often
// followed, within the time of a double press, by a second press on the same
// control, by key as by pointer: the player aimed it at what the control meant
// before. Such a press is dropped; a press that comes later is the player's
// answer to what the control now says, and is taken.
//
// Pure: node's tests load this file on its own; the page's one rule is made in frame.js.

// A second press this soon after the one before belongs to it.
const DOUBLE_PRESS_MS = 500;

// now: a clock in ms.
function createPressRule(now = () => Date.now()) {
  let lastPress = -Infinity;
  const changedAt = new WeakMap();
  return Object.freeze({
    // The control now means something else (its page turned, its offer changed).
    changed(control) {
      changedAt.set(control, now());
    },
    // A press on the control; answers true when it is dropped: the control
    // changed after the press before, and that press was less than a double
    // press ago.
    dropped(control) {
      const at = now();
      const before = lastPress;
      lastPress = at;
      const changed = changedAt.get(control);
      return changed !== undefined && changed >= before && at - before < DOUBLE_PRESS_MS;
    },
    // The ms until a press on the control is taken whatever came before it.
    settlesIn(control) {
      const changed = changedAt.get(control);
      return changed === undefined ? 0 : Math.max(0, changed + DOUBLE_PRESS_MS - now());
    },
  });
}

if (typeof module === 'object' && module) {
  module.exports = { createPressRule, DOUBLE_PRESS_MS };
}
