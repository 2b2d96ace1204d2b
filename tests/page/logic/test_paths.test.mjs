// The test switch QOR_LAUNCHER_PATHS read into a mode and slot values.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { parseTestPaths } = pagePart('test_paths.js');

test('the first part is the mode place, later parts split at their first equals sign', () => {
  for (const [text, mode, values] of [
    ['folders;exefs=D:\\x\\exefs;romfs=D:\\x\\romfs;install=D:\\Games\\Q', 'folders',
      [['exefs', 'D:\\x\\exefs'], ['romfs', 'D:\\x\\romfs'], ['install', 'D:\\Games\\Q']]],
    ['files;base=/b.nsp', 'files', [['base', '/b.nsp']]],
    // Without the equals sign, or starting with one: skipped.
    ['folders;=x;noequals;a=b=c;exefs=/e', 'folders', [['a', 'b=c'], ['exefs', '/e']]],
    // A slot in the mode's place is dropped, not taken as a slot.
    ['base=x;keys=y', null, [['keys', 'y']]],
    ['', null, []],
    [null, null, []],
    ['Folders;a=1', null, [['a', '1']]],
    ['files;empty=', 'files', [['empty', '']]],
  ]) {
    assert.deepEqual(parseTestPaths(text), { mode, values }, JSON.stringify(text));
  }
});
