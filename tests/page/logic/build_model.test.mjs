// The Build screen's model: the bar, progress inside a step, time left, the
// now line, the failure lead, the log's cap and the files compiling now.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const m = pagePart('build_model.js');
const { gb } = pagePart('words.js');

const STEPS = [
  { id: 'a', label: 'A', seconds: 10, parts: {} },
  { id: 'b', label: 'B', seconds: 30, parts: { b: [0, 1, '', ''], 'b:x': [0.2, 0.8, 'Part x', 'bytes'] } },
  { id: 'c', label: 'C', seconds: 60, parts: {} },
];

test('the bar weighs the steps by their measured times and never goes back', () => {
  const steps = m.stepsFrom(STEPS);
  assert.equal(m.barPercent([]), 0);
  m.stepDone(steps[0], 'done');
  steps[1].frac = 0.5;
  assert.equal(m.barPercent(steps), 25, '100 x (10 + 15) / 100');
  const found = m.findPart(steps, 'b', 'x');
  m.applyProgress(found, 0, 100, 0);
  assert.equal(steps[1].frac, 0.5, 'a smaller value never lowers it');
  steps[1].frac = 0;
  m.applyProgress(found, 0, 100, 0);
  assert.equal(steps[1].frac, 0.2);
  m.applyProgress(found, 50, 100, 1000);
  assert.equal(steps[1].frac, 0.5);
  m.applyProgress(found, 10, 100, 2000);
  assert.equal(steps[1].frac, 0.5);
  m.applyProgress(found, 5, 0, 3000);
  assert.equal(steps[1].frac, 0.5, 'a total of 0 counts as nothing done');
});

test('parts are found by step and what, then by step alone; unknown ones are not found', () => {
  const steps = m.stepsFrom(STEPS);
  assert.equal(m.findPart(steps, 'b', 'x').key, 'b:x');
  assert.equal(m.findPart(steps, 'b', 'y').key, 'b');
  assert.equal(m.findPart(steps, 'a', ''), null);
  assert.equal(m.findPart(steps, 'zzz', 'x'), null);
  // A part key another step holds: the first step in order that has it wins.
  const shared = m.stepsFrom([{ id: 'p', seconds: 1, parts: { q: [0, 1] } }, { id: 'q', seconds: 1, parts: { q: [0, 0.5] } }]);
  assert.equal(m.findPart(shared, 'q', '').step.id, 'p');
  // Steps without an id are dropped; bad parts too.
  assert.equal(m.stepsFrom([{ label: 'x' }, null, { id: 'ok', parts: { k: 'bad' } }]).length, 1);
});

test('time left: measured times until a part has moved more than 5 % of its span, then its own speed', () => {
  const steps = m.stepsFrom([{ id: 's', label: 'S', seconds: 100, parts: { s: [0, 0.5, '', ''] } }, { id: 't', label: 'T', seconds: 50, parts: {} }]);
  assert.equal(m.timeLeft(steps, 0), null, 'nothing reported yet');
  m.stepDone(steps[0], 'start');
  const found = m.findPart(steps, 's', '');
  m.applyProgress(found, 0, 100, 0);
  m.applyProgress(found, 4, 100, 10000);
  assert.equal(m.timeLeft(steps, 10000), 100 * (1 - 0.02) + 50, '4 % of the span: measured');
  m.applyProgress(found, 10, 100, 10000);
  // 0.05 of the step in 10 s: the rest of the part (0.45) at that speed, the rest of the step at its time.
  assert.ok(Math.abs(m.timeLeft(steps, 10000) - (90 + 100 * 0.5 + 50)) < 1e-9);
  for (const s of steps) m.stepDone(s, 'done');
  assert.equal(m.timeLeft(steps, 20000), null, 'all done');
});

test('time left in words', () => {
  assert.equal(m.timeLeftText(null), '');
  assert.equal(m.timeLeftText(44), 'Almost done');
  assert.equal(m.timeLeftText(45), 'About a minute left');
  assert.equal(m.timeLeftText(89), 'About a minute left');
  assert.equal(m.timeLeftText(90), 'About 2 minutes left');
  assert.equal(m.timeLeftText(3600), 'About 60 minutes left');
});

test('the now line by step and unit', () => {
  const steps = m.stepsFrom([
    { id: 'download', label: 'Downloading', seconds: 1, parts: { download: [0, 1, '', 'bytes'] } },
    { id: 'copy', label: 'Copying', seconds: 1, parts: { copy: [0, 1, 'Copying the game', 'bytes+files'] } },
    { id: 'shaders', label: 'Shaders', seconds: 1, parts: { shaders: [0, 1, '', 'shaders'] } },
  ]);
  const line = (step, done, total, what) => m.nowText(m.findPart(steps, step, what), { done, total, what }, gb);
  assert.equal(line('download', 1048576, 20971520, 'SDL3-3.2.zip'), 'Downloading SDL · 1.0 MB of 20 MB');
  assert.equal(line('download', 0, 1, 'FidelityFX-SDK'), 'Downloading AMD FSR · 0.1 MB of 0.1 MB');
  assert.equal(m.downloadName('Streamline-2.4'), 'NVIDIA Streamline');
  assert.equal(m.downloadName('dlss'), 'NVIDIA DLSS');
  assert.equal(m.downloadName('sdl-image'), 'SDL');
  assert.equal(line('copy', 10, 20, '1200/4500'), `Copying the game · ${(1200).toLocaleString()} of ${(4500).toLocaleString()} files`);
  assert.equal(line('copy', 1048576, 2097152, 'romfs'), 'Copying the game · 1.0 MB of 2.0 MB');
  assert.equal(line('copy', 1, 1, 'romfs'), 'Copying the game');
  assert.equal(line('shaders', 1500, 20000, ''), `Shaders · ${(1500).toLocaleString()} of ${(20000).toLocaleString()}`);
  assert.equal(line('shaders', 0, 0, ''), 'Shaders');
});

test('the failure lead: the last line that says something, cut to 140 characters', () => {
  assert.equal(m.failureLead('first\nsecond\n   \n'), 'second');
  assert.equal(m.failureLead('  spaced out  \r\n'), 'spaced out');
  assert.equal(m.failureLead(''), 'Unknown error');
  assert.equal(m.failureLead(null), 'Unknown error');
  assert.equal(m.failureLead('x'.repeat(140)), 'x'.repeat(140));
  assert.equal(m.failureLead('x'.repeat(141)), 'x'.repeat(137) + '…');
});

test('built in minutes, never 0; the log keeps its last 40,000 characters past 60,000', () => {
  assert.equal(m.builtInText(20000), 'Built in 1 minute.');
  assert.equal(m.builtInText(150000), 'Built in 3 minutes.');
  assert.equal(m.cappedLog('a'.repeat(60000)).length, 60000);
  const long = 'b' + 'a'.repeat(60000);
  assert.equal(m.cappedLog(long), 'a'.repeat(40000));
  assert.equal(m.minSec(0), '0:00');
  assert.equal(m.minSec(65.9), '1:05');
  assert.equal(m.minSec(600), '10:00');
});

test('the files panel: four rows, the longest-running first, a finished file kept 600 ms', () => {
  const panel = m.newFilesPanel(6);
  for (let i = 0; i < 6; i++) m.fileStarted(panel, 'k' + i, 60, 'f' + i + '.cpp', i * 1000);
  m.fillFileRows(panel, 6000);
  assert.deepEqual(panel.slots.map((s) => s.key), ['k0', 'k1', 'k2', 'k3']);
  assert.deepEqual(m.filesHead(panel), { atOnce: '6 at once', done: '0 of 6 files' });
  assert.deepEqual(m.filesFoot(panel), { more: '+ 2 more compiling', wait: '' });

  m.fileFinished(panel, 'k1', 7000);
  m.fillFileRows(panel, 7500);
  assert.equal(panel.slots[1].key, 'k1', 'the row shows the check for 600 ms');
  assert.equal(m.fileRowView(panel.slots[1], 7500).cls, 'done');
  assert.equal(m.fileRowView(panel.slots[1], 7500).title, 'f1.cpp: done in 0:06');
  assert.deepEqual(m.filesFoot(panel), { more: '+ 2 more compiling', wait: '' });
  m.fillFileRows(panel, 7700);
  assert.deepEqual(panel.slots.map((s) => s.key), ['k0', 'k4', 'k2', 'k3'], 'then the longest-running unshown file takes it');
  assert.equal(m.filesHead(panel).done, '1 of 6 files');
  assert.deepEqual(m.filesFoot(panel), { more: '+ 1 more compiling', wait: '' });

  panel.wait = 3;
  assert.equal(m.filesFoot(panel).wait, '3 waiting for free memory');
  m.fileFinished(panel, 'nobody', 8000);
  assert.equal(panel.done, 1, 'an unknown file changes nothing');
});

test('a file row: the time so far, its percent of the usual time, slow past it', () => {
  const row = (seconds, elapsed) => m.fileRowView({ key: 'k', name: 'a.cpp', seconds, began: 0 }, elapsed * 1000);
  assert.deepEqual(row(60, 30), { cls: '', name: 'a.cpp', time: '0:30', pct: '50%', tick: '', fill: 50, title: 'a.cpp: usually about 1:00' });
  const slow = row(60, 90);
  assert.equal(slow.pct, '99%');
  assert.equal(slow.cls, 'slow');
  assert.equal(slow.title, 'a.cpp: taking longer than usual');
  assert.equal(row(0, 30).pct, '0%');
  assert.equal(row(0, 30).cls, '', 'no usual time: never slow');
  assert.equal(m.fileRowView(null, 0).cls, 'empty');
});
