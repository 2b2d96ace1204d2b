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

test('timelines of presses: which are taken, which dropped, and when a press is surely taken', () => {
  // Each event: [ms from the start, what, control]. What: 'change' (the
  // control now means something else), 'taken' or 'dropped' (a press and how
  // the rule answers it), or a number: the ms settlesIn answers then.
  const timelines = [
    ['Enter three times on Next, 150 ms apart: the page turned by the first takes neither of the others', [
      [0, 'taken', 'next'], [0, 'change', 'next'], [150, 'dropped', 'next'], [300, 'dropped', 'next'],
      [300, 500, 'next'], [800, 'taken', 'next']]],
    ['a run of dropped presses goes on from its latest press', [
      [0, 'taken', 'next'], [0, 'change', 'next'], [400, 'dropped', 'next'], [800, 'dropped', 'next'],
      [1200, 'dropped', 'next'], [1600, 100, 'next'], [1699, 'dropped', 'next'], [2199, 0, 'next'], [2199, 'taken', 'next']]],
    ['Enter twice on Send, the save fails: the popup that opens takes no press at once', [
      [0, 'taken', 'send'], [20, 'change', 'ok'], [150, 'dropped', 'ok'], [650, 'taken', 'ok']]],
    ['a popup opened a while after the press takes no press within a double press of its opening', [
      [0, 'taken', 'send'], [450, 'change', 'ok'], [600, 'dropped', 'ok'], [1000, 100, 'ok'], [1100, 'taken', 'ok']]],
    ['a popup that opens on its own takes no press within a double press of its opening', [
      [0, 'taken', 'back'], [5000, 'change', 'ok'], [5000, 500, 'ok'], [5200, 'dropped', 'ok'], [5700, 'taken', 'ok']]],
    ['a press taken on another control ends the run', [
      [0, 'taken', 'next'], [0, 'change', 'next'], [100, 'taken', 'back'], [100, 0, 'next'], [200, 'taken', 'next']]],
    ['a press on no control is taken and ends the run', [
      [0, 'taken', 'next'], [0, 'change', 'next'], [100, 'taken', null], [200, 'taken', 'next']]],
    ['a control that never changed takes every press', [
      [0, 'taken', 'back'], [50, 'taken', 'back'], [100, 'taken', 'back'], [100, 0, 'back']]],
  ];
  for (const [what, events] of timelines) {
    const clock = { ms: 10000 };
    const rule = createPressRule(() => clock.ms);
    const controls = { next: { id: 'next' }, back: { id: 'back' }, send: { id: 'send' }, ok: { id: 'ok' }, null: null };
    for (const [at, event, name] of events) {
      clock.ms = 10000 + at;
      const control = controls[name];
      const where = `${what}: at ${at} ms, ${event} on ${name}`;
      if (event === 'change') rule.changed(control);
      else if (typeof event === 'number') assert.equal(rule.settlesIn(control), event, where);
      else assert.equal(rule.dropped(control), event === 'dropped', where);
    }
  }
});
