// The rule for presses aimed at what a control meant a moment ago
// (ui/app/press_rules.js), on a clock the test moves.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { createPressRule, DOUBLE_PRESS_MS } = pagePart('press_rules.js');

// A rule on a clock set by hand, and two controls.
function setUp() {
  const clock = { ms: 10000 };
  const rule = createPressRule(() => clock.ms);
  return { clock, rule, next: { id: 'next' }, back: { id: 'back' } };
}

test('the press after a press that changed the control is dropped only within a double press', () => {
  const cases = [
    // [what, ms from the first press to the second, the second is dropped]
    ['a double press', 250, true],
    ['at once', 0, true],
    ['just inside', DOUBLE_PRESS_MS - 1, true],
    ['a double press later', DOUBLE_PRESS_MS, false],
    ['a read and a press', 2000, false],
  ];
  for (const [what, gap, dropped] of cases) {
    const { clock, rule, next } = setUp();
    assert.equal(rule.dropped(next), false, `${what}: the first press is taken`);
    rule.changed(next);  // the press turned the page: Next now sends
    clock.ms += gap;
    assert.equal(rule.dropped(next), dropped, what);
  }
});

test('a control that changed before the last press, or did not change, takes presses', () => {
  const { clock, rule, next, back } = setUp();
  rule.changed(next);
  clock.ms += 10;
  assert.equal(rule.dropped(back), false, 'another control pressed after the change');
  clock.ms += 10;
  assert.equal(rule.dropped(next), false, 'the change came before the press before');
  clock.ms += 10;
  assert.equal(rule.dropped(back), false, 'a control that never changed');
  assert.equal(rule.dropped(null), false, 'a press on nothing');
});

test('a change that a slow answer brings counts from the press before it', () => {
  const { clock, rule, next } = setUp();
  rule.dropped(next);  // Send
  clock.ms += 300;
  rule.changed(next);  // the zip saved: Send became Done
  clock.ms += 100;
  assert.equal(rule.dropped(next), true, 'the second press of the double press lands on Done');
  clock.ms += DOUBLE_PRESS_MS;
  assert.equal(rule.dropped(next), false, 'a press after the player has seen Done');
});

test('the time until a changed control surely takes a press', () => {
  const { clock, rule, next, back } = setUp();
  assert.equal(rule.settlesIn(next), 0);
  rule.changed(next);
  assert.equal(rule.settlesIn(next), DOUBLE_PRESS_MS);
  clock.ms += 200;
  assert.equal(rule.settlesIn(next), DOUBLE_PRESS_MS - 200);
  clock.ms += DOUBLE_PRESS_MS;
  assert.equal(rule.settlesIn(next), 0);
  assert.equal(rule.settlesIn(back), 0);
});
