// Release notes as the update popup draws them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const { notesBlocks } = pagePart('update_notes.js');

test('headings, lists and paragraphs', () => {
  assert.deepEqual(notesBlocks('## What changed\r\n- **Faster** builds\n\nPlain line'), [
    { kind: 'heading', text: 'What changed' },
    { kind: 'list', items: ['Faster builds'] },
    { kind: 'paragraph', text: 'Plain line' },
  ]);
});

test('lists end at a blank line or any other line', () => {
  const cases = [
    ['- a\n* b', [{ kind: 'list', items: ['a', 'b'] }]],
    ['- a\n\n- b', [{ kind: 'list', items: ['a'] }, { kind: 'list', items: ['b'] }]],
    ['- a\ntext\n- b', [{ kind: 'list', items: ['a'] }, { kind: 'paragraph', text: 'text' }, { kind: 'list', items: ['b'] }]],
    ['  -   indented  ', [{ kind: 'list', items: ['indented'] }]],
  ];
  for (const [text, blocks] of cases) assert.deepEqual(notesBlocks(text), blocks, JSON.stringify(text));
});

test('what is not a list item or heading stays a paragraph', () => {
  const cases = [
    ['-no space', '-no space'],
    ['#hash', '#hash'],
    ['**bold** and `code`', 'bold and code'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ];
  for (const [text, shown] of cases) assert.deepEqual(notesBlocks(text), [{ kind: 'paragraph', text: shown }], text);
});

test('no notes: no blocks', () => {
  for (const notes of ['', null, undefined, '\n \r\n  ']) assert.deepEqual(notesBlocks(notes), []);
});
