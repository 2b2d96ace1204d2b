// The Mods and DLC tabs' rules: labels, clash groups, summaries, add-on rows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const w = pagePart('mods_words.js');
const overlaps = (...lists) => ({ modOverlaps: lists.map(([mods, ok = []]) => ({ mods, ok })) });

test('mod labels drop the download suffix, turn "_" into blanks and capitalise lower-case words', () => {
  for (const [name, label] of [
    ['cool_mod_a1b2c', 'Cool Mod'],
    ['cool_mod_A1B2C', 'Cool Mod A1B2C'],
    ['english_patch', 'English Patch'],
    ['0100ABC_texture_pack', '0100ABC Texture Pack'],
    ['mod_a1b2c3', 'Mod A1b2c3'],
    ['<img src=x>', '<img Src=x>'],
  ]) {
    assert.equal(w.modLabel(name), label, name);
  }
});

test('clash groups', async (t) => {
  const cases = [
    ['two mods on clash', overlaps([['A', 'B']]), [], [['A', 'B']]],
    ['one of two off: no clash', overlaps([['A', 'B']]), ['B'], []],
    ['a disabled name matches without case', overlaps([['ModA', 'B']]), ['MODA'], []],
    ['all on mods known to work together', overlaps([['A', 'B', 'C'], ['A', 'B']]), ['C'], []],
    ['a third mod on breaks the ok pair', overlaps([['A', 'B', 'C'], ['A', 'B']]), [], [['A', 'B', 'C']]],
    ['ok names compare exactly', overlaps([['ModA', 'B'], ['MODA', 'B']]), [], [['ModA', 'B']]],
    ['a group inside a bigger one goes', overlaps([['A', 'B']], [['A', 'B', 'C']]), [], [['A', 'B', 'C']]],
    ['two files with the same mods: one group', overlaps([['A', 'B']], [['A', 'B']]), [], [['A', 'B']]],
    ['separate groups stay', overlaps([['A', 'B']], [['C', 'D']]), [], [['A', 'B'], ['C', 'D']]],
    ['off mods stay in the group', overlaps([['A', 'B', 'C']]), ['B'], [['A', 'B', 'C']]],
  ];
  for (const [name, info, disabled, groups] of cases) {
    await t.test(name, () => assert.deepEqual(w.modClashes(info, disabled), groups));
  }
  assert.deepEqual(w.modClashes(null, []), []);
  assert.deepEqual(w.modClashes({ modOverlaps: [{ mods: 'A' }, null] }, []), []);
});

test('inside a group the last mod on is used, the others on are not, off mods get no tag', () => {
  const group = ['A', 'B', 'C'];
  assert.deepEqual(group.map((m) => w.clashTag(group, m, ['c'])), ['Not used', 'Used', null]);
  assert.deepEqual(group.map((m) => w.clashTag(group, m, [])), ['Not used', 'Not used', 'Used']);
  assert.equal(w.clashTitle(1), '1 group of mods clash');
  assert.equal(w.clashTitle(3), '3 groups of mods clash');
});

test('the mods summary of the sidebar', () => {
  assert.equal(w.modsSummary([], []), 'None');
  assert.equal(w.modsSummary(['english_patch'], []), 'English Patch');
  assert.equal(w.modsSummary(['A', 'B', 'C'], []), '3 mods');
  assert.equal(w.modsSummary(['A', 'B', 'C'], ['b']), '2 of 3 active');
  assert.equal(w.modsSummary(['A', 'B'], ['X']), '2 of 2 active');
});

test('the settled line shows only after a switch ended the last clash', () => {
  assert.equal(w.modsFixedAfter(1, 0, false), true);
  assert.equal(w.modsFixedAfter(0, 0, true), true);
  assert.equal(w.modsFixedAfter(0, 0, false), false);
  assert.equal(w.modsFixedAfter(2, 1, true), false);
});

test('add-on rows and the DLC summary', () => {
  const three = { index: 3, id: '0100000000001003', file: 'b.nsp', needsKeys: false, reason: null };
  const unknown = { index: null, id: null, file: 'a.nsp', needsKeys: false, reason: null };
  const refused = { index: null, id: null, file: 'c.txt', needsKeys: false, reason: 'The game only reads .nsp files' };
  const upgrade = { index: 100, id: '0100000000001064', file: 'u.nsp', needsKeys: true, reason: null };
  assert.deepEqual([three, unknown, upgrade].map(w.dlcName), ['Add-on 3', 'a.nsp', 'Tamberlin 4++ Upgrade']);
  assert.deepEqual(w.dlcStatus(three), { leftOut: false, words: 'Checked', reason: null });
  assert.deepEqual(w.dlcStatus(upgrade), { leftOut: false, words: 'Needs prod.keys to unpack', reason: null });
  assert.deepEqual(w.dlcStatus(unknown), { leftOut: true, words: 'Not recognised', reason: 'The game leaves it out' });
  assert.equal(w.dlcStatus(refused).reason, 'The game only reads .nsp files');
  assert.equal(w.dlcSummary([three, unknown], 1), '1 checked · 1 not recognised');
  assert.equal(w.dlcSummary([three], 1), '1 checked');
  assert.equal(w.dlcSummary([unknown, refused], 0), '2 not recognised');
  assert.equal(w.dlcSummary([], 0), 'None');
  assert.equal(w.dlcSummary([three, upgrade], 2), 'Needs prod.keys');
  assert.equal(w.dlcKeysNeeded([three, upgrade]), true);
  assert.equal(w.dlcKeysNeeded([three]), false);
});
