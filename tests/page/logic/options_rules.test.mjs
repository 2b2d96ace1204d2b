// The Options screen's rules: install folders, the card, the switches and the estimates.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const rules = pagePart('options_rules.js');
const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

test('the default folder: fixed on Windows, in the home folder on Linux once it is known', () => {
  assert.equal(rules.defaultInstall(false, '/home/p'), 'C:\\Games\\QOR Zarore');
  assert.equal(rules.defaultInstall(true, '/home/p'), '/home/p/Games/QOR Zarore');
  assert.equal(rules.defaultInstall(true, '/home/p/'), '/home/p/Games/QOR Zarore');
  assert.equal(rules.defaultInstall(true, null), '');
});

test('a chosen folder gets the tail unless it ends with it, in any case', () => {
  for (const [folder, linux, result] of [
    ['C:\\Games', false, 'C:\\Games\\QOR Zarore'],
    ['D:\\', false, 'D:\\QOR Zarore'],
    ['D:\\Mine\\qor zarore', false, 'D:\\Mine\\qor zarore'],
    ['/home/p/Games', true, '/home/p/Games/QOR Zarore'],
    ['/home/p/Games//', true, '/home/p/Games/QOR Zarore'],
    ['/', true, '/QOR Zarore'],
    ['/mnt/QOR ZARORE', true, '/mnt/QOR ZARORE'],
  ]) {
    assert.equal(rules.withTail(folder, linux), result, folder);
  }
});

test('a new folder against the built install: same, inside or another', () => {
  const install = 'C:\\Games\\QOR Zarore';
  const place = (chosen) => rules.placeAgainst(chosen, rules.withTail(chosen, false), install, false);
  assert.equal(place('C:\\Games'), 'same');
  assert.equal(place('c:/games/qor zarore/'), 'same', 'the chosen folder itself is the install');
  assert.equal(place('C:\\Games\\QOR Zarore\\New'), 'inside');
  assert.equal(place('D:\\Games'), 'other');
  assert.equal(place('C:\\Games\\QOR Zarore2'), 'other', 'a longer name is not inside');
  // Linux compares as written.
  const linux = (chosen) => rules.placeAgainst(chosen, rules.withTail(chosen, true), '/g/QOR Zarore', true);
  assert.equal(linux('/g'), 'same');
  assert.equal(linux('/G'), 'other');
  assert.equal(linux('/g/QOR Zarore/x'), 'inside');
});

test('the system override moves the folder along', () => {
  assert.equal(rules.folderForSystem('C:\\Games\\QOR Zarore', true, true, '/home/p'), '/home/p/Games/QOR Zarore');
  assert.equal(rules.folderForSystem('/home/p/Games/QOR Zarore', true, false, '/home/p'), 'C:\\Games\\QOR Zarore');
  assert.equal(rules.folderForSystem('/home/player/Downloads\\QOR Zarore', false, true, '/home/p'),
    '/home/player/Downloads/QOR Zarore');
  assert.equal(rules.folderForSystem('D:/x//qor zarore', false, false, null), 'D:/x\\QOR Zarore');
  assert.equal(rules.folderForSystem('/data/mine', false, false, null), '/data/mine');
});

test('only the first NVIDIA name decides on RTX', () => {
  assert.deepEqual(rules.cardOf(['AMD Radeon RX 7800', 'NVIDIA GeForce RTX 4070']), { name: 'NVIDIA GeForce RTX 4070', rtx: true });
  assert.deepEqual(rules.cardOf(['NVIDIA GeForce GTX 1080', 'NVIDIA GeForce RTX 3060']), { name: 'NVIDIA GeForce GTX 1080', rtx: false });
  assert.deepEqual(rules.cardOf(['Intel UHD 630']), { name: 'Intel UHD 630', rtx: false });
  assert.deepEqual(rules.cardOf([]), { name: null, rtx: false });
  assert.deepEqual(rules.cardOf(null), { name: null, rtx: false });
  assert.deepEqual(rules.cardOf(['nvidia rtx a2000']), { name: 'nvidia rtx a2000', rtx: true });
});

test('the switches\' words follow the system, the card and the builder folder', () => {
  const notes = (linux, rtx, bundled) => Object.fromEntries(rules.switchRows(linux, rtx, bundled).map((r) => [r.key, [r.title, r.note]]));
  const win = notes(false, true, true);
  assert.deepEqual(Object.keys(win), ['fsr', 'dlss', 'freeUp', 'desktop', 'startMenu']);
  assert.equal(win.fsr[1], 'Upscaling and frame generation, any graphics card · about 240 MB');
  assert.equal(win.dlss[1], 'Upscaling, frame generation, Reflex · about 325 MB');
  assert.equal(win.freeUp[1], 'Deletes the tools and build files (2 GB). Updates then download them and rebuild');
  assert.equal(win.startMenu[0], 'Start menu entry');
  const linux = notes(true, true, false);
  assert.equal(linux.fsr[1], 'Upscaling and frame generation, any graphics card · about 200 MB');
  assert.equal(linux.dlss[1], 'Upscaling · about 60 MB');
  assert.equal(linux.freeUp[1], 'Deletes the tools and build files (1.3 GB). Updates then download them and rebuild');
  assert.equal(linux.startMenu[0], 'App menu entry');
  assert.equal(notes(true, false, false).dlss[1], 'Needs an NVIDIA RTX graphics card');
});

test('estimates: the compiler on Windows with the builder folder, DLSS only with an RTX card', () => {
  const all = { fsr: true, dlss: true };
  assert.equal(rules.downloadMB(all, true, true, false), 182 + 240 + 325);
  assert.equal(rules.diskNeeded(all, true, true, false, false), 8.5 * GIB + 2.4 * GIB + 737 * MIB + 747 * MIB);
  assert.equal(rules.downloadMB(all, false, true, false), 182 + 240, 'no RTX: no DLSS');
  assert.equal(rules.downloadMB(all, true, true, true), 200 + 60, 'Linux: no compiler');
  assert.equal(rules.diskNeeded(all, true, true, true, false), 8.5 * GIB + 2.4 * GIB + 260 * MIB);
  assert.equal(rules.downloadMB({ fsr: false, dlss: false }, true, false, false), 0);
  assert.equal(rules.diskNeeded({ fsr: false, dlss: false }, false, false, true, true), 2.4 * GIB, 'the game files reused');
});
