// Presses aimed at what a control meant a moment ago. A press that turns a
// wizard's Next into its next page's button (or Back into Cancel), or that
// opens a popup, is often followed within the time of a double press by more
// presses of the same key or button, by key as by pointer: the player aimed
// them at what stood there before. So a control that has just changed (a
// popup's controls as it opens) takes no press until a double press has passed
// since its change and since the latest press, dropped or taken: a run of
// quick presses is one run however long it goes on. A press that comes later
// is the player's answer to what the control now says, and is taken.
//
// Pure: node's tests load this file on its own; the page's one rule is made in frame.js.

// A second press this soon after the one before belongs to it.
const DOUBLE_PRESS_MS = 500;

// now: a clock in ms.
function createPressRule(now = () => Date.now()) {
  // The latest press, dropped or taken.
  let lastPress = -Infinity;
  let lastTaken = -Infinity;
  const changedAt = new WeakMap();

  // Until when presses on the control are dropped: one that changed since
  // the last press taken takes none until a double press has passed since
  // both its change and the latest press.
  const heldUntil = (control) => {
    const changed = control ? changedAt.get(control) : undefined;
    if (changed === undefined || changed < lastTaken) return -Infinity;
    return Math.max(changed, lastPress) + DOUBLE_PRESS_MS;
  };

  return Object.freeze({
    // The control now means something else (its page turned, its offer
    // changed, its popup opened).
    changed(control) {
      changedAt.set(control, now());
    },
    // A press on the control (or on null: on no control); answers true when
    // it is dropped.
    dropped(control) {
      const at = now();
      const dropped = at < heldUntil(control);
      lastPress = at;
      if (!dropped) lastTaken = at;
      return dropped;
    },
    // The ms until a press on the control is taken.
    settlesIn(control) {
      return Math.max(0, heldUntil(control) - now());
    },
  });
}

if (typeof module === 'object' && module) {
  module.exports = { createPressRule, DOUBLE_PRESS_MS };
}
