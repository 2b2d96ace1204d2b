// Checks of the Game files form: what is still missing and the sentence asking for it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { missingIn, chooseSentence } = pagePart('field_checks.js');

const FILES = [
  { id: 'base', label: 'Base game', required: true },
  { id: 'update', label: 'Update 2.2.0', required: false },
  { id: 'keys', label: 'Keys folder', required: true },
];

test('only required fields without a path are missing, in form order', () => {
  assert.deepEqual(missingIn(FILES, {}).map((f) => f.id), ['base', 'keys']);
  assert.deepEqual(missingIn(FILES, undefined).map((f) => f.id), ['base', 'keys']);
  assert.deepEqual(missingIn(FILES, { keys: '/k', update: '' }).map((f) => f.id), ['base']);
  assert.deepEqual(missingIn(FILES, { base: '/b', keys: '/k' }), []);
  // An empty path counts as not chosen.
  assert.deepEqual(missingIn(FILES, { base: '', keys: '/k' }).map((f) => f.id), ['base']);
});

test('one sentence asks for every missing field', () => {
  assert.equal(chooseSentence(missingIn(FILES, {})), 'Choose the base game and the keys folder.');
  assert.equal(chooseSentence([FILES[2]]), 'Choose the keys folder.');
});
