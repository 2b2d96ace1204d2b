// Sizes in words.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { GB, gb } = pagePart('words.js');
const MB = 1024 * 1024;

test('sizes: MB below 1 GB with one decimal under 10 MB, GB with one decimal under 100 GB', () => {
  for (const [bytes, words] of [
    [0, '0.1 MB'],
    [50 * 1024, '0.1 MB'],
    [1.25 * MB, '1.3 MB'],
    [9.94 * MB, '9.9 MB'],
    [10 * MB, '10 MB'],
    [20 * MB, '20 MB'],
    [1023.4 * MB, '1023 MB'],
    [GB, '1.0 GB'],
    [1.5 * GB, '1.5 GB'],
    [99.94 * GB, '99.9 GB'],
    [100 * GB, '100 GB'],
    [150 * GB, '150 GB'],
  ]) {
    assert.equal(gb(bytes), words, `${bytes} bytes`);
  }
});
