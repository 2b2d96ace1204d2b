// A builder that floods the Build screen: every event reaches the page's
// listeners in the order the builder wrote it, the failure's log line and
// `build-done` last; the details log is the expected text exactly (capped past
// 60,000 characters to its last 40,000), ends with the last line, is set at
// most once a frame and scrolls to its end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { pagePart } from './logic/load.mjs';
import { fakeBuilder, say, straightToBuild, stepsLine, tempDir, withPage } from './support.mjs';

const { cappedLog } = pagePart('build_model.js');

const LINES = 60000;
const PROGRESS = 1200;
const TRICKY = `quotes ' and " and a backslash \\ and a line separator \u2028 and \u2029 and <b>markup</b>`;
const FAILED = 'tools.qor.build_install failed';

const STEPS = [
  { id: 'prep', label: 'Preparing', seconds: 2, parts: {} },
  { id: 'compile', label: 'Compiling', seconds: 600, parts: { compile: [0, 1, 'Compiling', 'files'] } },
];

// What the fake builder's log_flood writes (tests/fixtures/fake_builder/tools/qor/fake.py), as events.
function floodEvents() {
  const events = [];
  const every = Math.floor(LINES / PROGRESS);
  let sent = 0;
  const progress = () => {
    sent += 1;
    events.push(['build-progress', { step: 'compile', done: sent, total: PROGRESS, what: '' }]);
  };
  for (let i = 0; i < LINES; i++) {
    const n = String(i).padStart(6, '0');
    events.push(['build-log', `flood line ${n}: compiling src/game/unit_${n}.cpp with the usual flags`]);
    if ((i + 1) % every === 0 && sent < PROGRESS) progress();
  }
  while (sent < PROGRESS) progress();
  return events;
}

test('a flood of builder lines reaches the page in order and the log keeps its cap and text', { timeout: 300000 }, async () => {
  const root = tempDir();
  const go = path.join(root, 'go');
  const builder = fakeBuilder(root, {
    build: [
      stepsLine(STEPS), say('@step prep start'), say('@step prep done'), say('@step compile start'),
      say('waiting for go'), { wait_for: go },
      { log_flood: LINES, progress: PROGRESS, step: 'compile' }, say(TRICKY), { exit: 1 },
    ],
  });
  const env = straightToBuild(root, builder);
  try {
    await withPage({ ...builder, env }, async (p) => {
      await p.waitScreen('build');
      await p.waitFor(() => p.run("return document.getElementById('build-log').textContent.endsWith('waiting for go\\n')"),
        'the builder waiting', 60000);
      // Listeners beside the page's own, the log's changes and the frames, from here on.
      const before = await p.run(`
        const f = window.__flood = { seen: [], mutations: 0, frames: 0, done: false };
        for (const name of ['build-steps', 'build-step', 'build-progress', 'build-file', 'build-log', 'build-done']) {
          window.__QOR__.listen(name, (e) => {
            f.seen.push([e.event, e.payload]);
            if (e.event === 'build-done') f.done = true;
          });
        }
        new MutationObserver((records) => { f.mutations += records.length; })
          .observe(document.getElementById('build-log'), { characterData: true, childList: true, subtree: true });
        const frame = () => { if (f.done) return; f.frames += 1; requestAnimationFrame(frame); };
        requestAnimationFrame(frame);
        return document.getElementById('build-log').textContent;`);
      assert.ok(before.length < 60000);
      fs.writeFileSync(go, '');
      await p.waitFor(async () => (await p.text('build-title')) === 'The build stopped', 'the end of the build', 240000);

      const heard = await p.run('return window.__flood;');
      const expected = [
        ...floodEvents(),
        ['build-log', TRICKY],
        ['build-log', `the build failed: ${FAILED}`],
        ['build-done', { ok: false, message: FAILED }],
      ];
      assert.equal(heard.seen.length, expected.length, 'every event once');
      for (let i = 0; i < expected.length; i++) {
        if (JSON.stringify(heard.seen[i]) !== JSON.stringify(expected[i])) {
          assert.deepEqual(heard.seen.slice(i, i + 3), expected.slice(i, i + 3), `event ${i} and after`);
        }
      }

      // The log: the expected text of every line, one after another.
      let reference = before;
      for (const [name, line] of expected) if (name === 'build-log') reference = cappedLog(reference + line + '\n');
      const log = await p.run(`const log = document.getElementById('build-log');
        return { text: log.textContent, shown: log.getClientRects().length > 0, nodes: log.childNodes.length,
                 atEnd: log.scrollTop + log.clientHeight >= log.scrollHeight - 2 };`);
      assert.equal(log.text.length, reference.length);
      assert.ok(log.text === reference, 'the log is the expected text');
      assert.ok(log.text.length <= 60000 && log.text.length >= 40000);
      assert.ok(log.text.endsWith(`${TRICKY}\nthe build failed: ${FAILED}\n`));
      assert.equal(log.nodes, 1, 'one text node, no markup');
      assert.equal(await p.injected(), 0);
      assert.equal(await p.run("return document.querySelectorAll('#build-log b').length"), 0);
      assert.deepEqual([log.shown, log.atEnd], [true, true], 'a failure opens the details at the log\'s end');
      assert.equal(await p.text('build-lead'), FAILED);
      // Drawn once a frame (and once more at the end), not once a line.
      assert.ok(heard.mutations <= heard.frames + 3, `${heard.mutations} changes of the log in ${heard.frames} frames`);
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
