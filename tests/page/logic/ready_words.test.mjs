// The Ready screen's words: times, news items, the built version, the update notice.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const w = pagePart('ready_words.js');

const at = (y, mo, d, h = 12, mi = 0) => new Date(y, mo, d, h, mi);
const secs = (date) => date.getTime() / 1000;

test('last played in whole local days', () => {
  const now = at(2025, 5, 20, 0, 1);
  assert.equal(w.lastPlayedWords(0, now), 'Never');
  assert.equal(w.lastPlayedWords(undefined, now), 'Never');
  assert.equal(w.lastPlayedWords(secs(at(2025, 5, 20, 0, 0)), now), 'Today');
  assert.equal(w.lastPlayedWords(secs(at(2025, 5, 19, 23, 59)), now), 'Yesterday');
  assert.equal(w.lastPlayedWords(secs(at(2025, 5, 14)), now), '6 days ago');
  const week = at(2025, 5, 13);
  assert.equal(w.lastPlayedWords(secs(week), now), week.toLocaleDateString(undefined, { day: 'numeric', month: 'short' }));
  const lastYear = at(2024, 11, 28);
  assert.equal(w.lastPlayedWords(secs(lastYear), now),
    lastYear.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' }));
});

test('play time in minutes, then hours', () => {
  for (const [s, words] of [[0, '0 min'], [3599, '60 min'], [3600, '1.0 h'], [5400, '1.5 h'], [35999, '10.0 h'],
    [36000, '10 h'], [43200, '12 h'], [undefined, '0 min']]) {
    assert.equal(w.playTimeWords(s), words, String(s));
  }
});

test('news items: bullet lines only, a bold lead alone, no backticks or closing stop, five at most', () => {
  const notes = [
    'Intro text that is no item.',
    '- Uses `vulkan` now.',
    '* **Better settings.** More words here',
    '  - nested item:  ',
    '-no space, no item',
    '- ',
    '- **bold** in **two** places',
    '- six',
    '- seven',
  ].join('\r\n');
  assert.deepEqual(w.newsItems(notes), ['Uses vulkan now', 'Better settings', 'nested item', 'bold', 'six']);
  assert.deepEqual(w.newsItems(null), []);
});

test('the built version, the built line and the update notice', () => {
  assert.equal(w.builtVersion('QOR Zarore 1.0.2 (abc, 2025)'), '1.0.2');
  assert.equal(w.builtVersion('something else'), '');
  assert.equal(w.builtLine('QOR Zarore 1.0.2'), 'Built and checked · 1.0.2');
  assert.equal(w.builtLine(undefined), 'Built and checked');
  assert.equal(w.updateNotice({ game: { version: '1.1.0' }, launcher: { version: '1.7.0' } }), 'Game 1.1.0 and launcher 1.7.0');
  assert.equal(w.updateNotice({ game: null, launcher: { version: '1.7.0' }, rebuild: null }), 'Launcher 1.7.0');
  assert.equal(w.updateNotice({ game: null, rebuild: '1.0.9' }), 'Game 1.0.9');
  assert.equal(w.updateNotice({ game: null, launcher: null, rebuild: null }), '');
  assert.equal(w.updateNotice(null), '');
});

test('the screenshots line and the free-space row', () => {
  assert.equal(w.shotsLine(0, 0), 'None yet. Press F12 in the game.');
  assert.equal(w.shotsLine(48, 60), 'The newest 48 of 60. Press F12 in the game for more.');
  assert.equal(w.shotsLine(3, 3), 'Press F12 in the game for more.');
  const GB = 1024 ** 3;
  assert.deepEqual(w.freeRow(0.05 * GB, 5 * GB), { label: 'Space used', bytes: 5 * GB, canFree: false });
  assert.deepEqual(w.freeRow(0.06 * GB, 5 * GB), { label: 'Free up space', bytes: 0.06 * GB, canFree: true });
});
