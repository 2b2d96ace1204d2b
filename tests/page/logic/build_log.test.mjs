// The details log kept as lines with a running count: the same text as
// appending each line and a line break to one text and cutting it as the
// log's cap asks (past 60,000 characters, its last 40,000), line by line.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pagePart } from './load.mjs';

const m = pagePart('build_model.js');

// The reference log, one copy a line: what the buffer must equal.
function reference(lines) {
  let text = '';
  for (const line of lines) text = m.cappedLog(text + line + '\n');
  return text;
}

function buffered(lines) {
  const log = m.newLogBuffer();
  for (const line of lines) m.logAppend(log, line);
  return log;
}

// A small random source that gives the same lines every run.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

test('an empty log has no text; empty lines still count one character each', () => {
  const log = m.newLogBuffer();
  assert.equal(m.logText(log), '');
  assert.equal(log.length, 0);
  m.logAppend(log, '');
  m.logAppend(log, '');
  assert.equal(m.logText(log), '\n\n');
  assert.equal(log.length, 2);
});

test('up to 60,000 characters the log keeps everything; one more keeps its last 40,000', () => {
  const line = 'x'.repeat(99);  // 100 characters with its line break
  const full = Array.from({ length: 600 }, (_, i) => String(i % 10).repeat(99));
  let log = buffered(full);
  assert.equal(log.length, 60000);
  assert.equal(m.logText(log), reference(full));
  assert.equal(m.logText(log).length, 60000);
  log = buffered([...full, '']);
  assert.equal(log.length, 40000);
  assert.equal(m.logText(log), reference([...full, '']));
  assert.ok(m.logText(log).endsWith(line.replace(/x/g, '9') + '\n\n'));
  // The cut falls inside a line: the kept text starts in the middle of it.
  log = buffered([...full, 'ab']);
  assert.equal(m.logText(log), reference([...full, 'ab']));
  assert.equal(m.logText(log)[0], '0', 'two characters into the line of 0s that the cut split');
});

test('a single line longer than the cap keeps its own last 40,000 characters', () => {
  const long = 'b' + 'a'.repeat(60000);
  const log = buffered(['first', long]);
  assert.equal(m.logText(log), reference(['first', long]));
  assert.equal(m.logText(log), 'a'.repeat(39999) + '\n');
  m.logAppend(log, 'next');
  assert.equal(m.logText(log), reference(['first', long, 'next']));
});

test('a flood of lines of every length gives exactly the reference text after every line', () => {
  const next = random(7);
  const log = m.newLogBuffer();
  let expected = '';
  let last = '';
  for (let i = 0; i < 20000; i++) {
    const r = next();
    const size = r < 0.01 ? Math.floor(next() * 70000) : r < 0.1 ? 0 : Math.floor(next() * 200);
    // Letters and a character outside the basic plane (two UTF-16 units), as the page counts them.
    const line = i + ':' + (r < 0.5 ? 'y' : '😀').repeat(r < 0.5 ? size : Math.floor(size / 2));
    m.logAppend(log, line);
    expected = m.cappedLog(expected + line + '\n');
    last = line;
    assert.equal(log.length, expected.length, `length after line ${i}`);
    if (i % 97 === 0 || i > 19990) assert.equal(m.logText(log), expected, `text after line ${i}`);
  }
  assert.ok(m.logText(log).endsWith(last + '\n'));
  assert.ok(log.length <= 60000);
});

test('the kept lines stay few: a long flood keeps no more than the text needs', () => {
  const log = m.newLogBuffer();
  for (let i = 0; i < 200000; i++) m.logAppend(log, 'flood line ' + i);
  assert.ok(log.lines.length - log.head <= 60000 / 12 + 1, 'lines of at least 12 characters fill at most 5,000 entries');
  assert.ok(log.lines.length < 2 * (log.lines.length - log.head) + 66, `the dropped lines go: ${log.lines.length} kept`);
  assert.ok(m.logText(log).endsWith('flood line 199999\n'));
});
