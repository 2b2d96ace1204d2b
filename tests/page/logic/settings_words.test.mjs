// Settings' words: the pager, the downloads and versions lines, the saves
// question, the uninstall size notes and the cheats note.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const w = pagePart('settings_words.js');
const { gb } = pagePart('words.js');

test('the pager never goes past its ends and names the pages beside', () => {
  assert.deepEqual(w.pagerState(1), {
    at: 1, num: '1 / 3', prevDisabled: true, nextDisabled: false, prevTitle: '', nextTitle: 'Next: where things are kept',
  });
  assert.deepEqual(w.pagerState(2), {
    at: 2, num: '2 / 3', prevDisabled: false, nextDisabled: false, prevTitle: 'Back: playing', nextTitle: 'Next: launcher',
  });
  assert.deepEqual(w.pagerState(3), {
    at: 3, num: '3 / 3', prevDisabled: false, nextDisabled: true, prevTitle: 'Back: where things are kept', nextTitle: '',
  });
  assert.equal(w.pagerState(0).at, 1);
  assert.equal(w.pagerState(4).at, 3);
});

test('the downloads line, FSR first', () => {
  assert.equal(w.downloadsLine(false, false), 'No upscaler downloads');
  assert.equal(w.downloadsLine(true, false), 'AMD FSR');
  assert.equal(w.downloadsLine(false, true), 'NVIDIA DLSS');
  assert.equal(w.downloadsLine(true, true), 'AMD FSR and NVIDIA DLSS');
});

test('the versions line from the status bar', () => {
  assert.equal(w.versionsLine('Launcher 1.6.2', 'QOR Zarore 1.2.0'), 'Launcher 1.6.2 · Game 1.2.0');
  assert.equal(w.versionsLine('Launcher', 'QOR Zarore'), 'Launcher  · Game ');
});

test('the saves question names the place', () => {
  assert.equal(w.moveText('appdata', 'your home folder'),
    'Your saves and settings move to your home folder. They stay there if the game folder is deleted.');
  assert.equal(w.moveText('install', 'AppData'), 'Your saves and settings move into the game folder, next to the game.');
});

test('uninstall size notes: the size, or empty', () => {
  assert.equal(w.keepSizeNote(0, gb), '(empty)');
  assert.equal(w.keepSizeNote(undefined, gb), '(empty)');
  assert.equal(w.keepSizeNote(1.5 * 1024 ** 3, gb), '(1.5 GB)');
  assert.equal(w.keepSizeNote(10, gb), '(0.1 MB)');
});

test('the cheats note: a running game first, then the Cheats page switched off', () => {
  assert.equal(w.cheatsNote(true, false), 'The game is running: close it to change these');
  assert.equal(w.cheatsNote(false, false), 'The Cheats page is off in Settings: no cheat works until it is on');
  assert.equal(w.cheatsNote(false, true), '');
});
