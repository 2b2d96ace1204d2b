// Closing the window while a build floods it with events: the build's
// threads are still emitting as the event loop ends, and the program ends
// with exit code 0, with nothing on its error output that tells of a crash
// or of memory used after it was freed (what a build with AddressSanitizer
// reports: run the harness with QOR_ZARORE naming such a program and
// ASAN_OPTIONS set as wanted), each time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { startLauncher, TEST_LIMIT_MS } from '../harness/launcher.mjs';
import { fakeBuilder, say, tempDir } from '../page/support.mjs';

// Each quit meets the threads at another moment.
const QUITS = 5;
// More lines than the builder writes before the window closes.
const FLOOD_LINES = 50000000;
const CRASH_SIGNS = /AddressSanitizer|^={20,}$|CRITICAL|free\(\)|corrupt|Segmentation fault|Aborted|terminate called/m;

test('closing the window during a build ends the program cleanly', { timeout: TEST_LIMIT_MS }, async () => {
  const root = tempDir('qor-quit-');
  try {
    const builder = fakeBuilder(root, { build: [say('flooding'), { flood: FLOOD_LINES }] });
    const env = { ...builder.env, ASAN_OPTIONS: process.env.ASAN_OPTIONS };
    for (let quit = 1; quit <= QUITS; quit += 1) {
      const app = await startLauncher({ resources: builder.resources, env });
      try {
        await app.run(`
          window.__logged = 0;
          window.__QOR__.listen('build-log', () => { window.__logged += 1; });`);
        const install = path.join(root, `install-${quit}`);
        const plan = { mode: 'folders', paths: {}, install, fsr: false, dlss: false, saves: 'install' };
        assert.deepEqual(await app.invoke('start_build', { plan }), { ok: null });
        await app.waitFor(async () => (await app.run('return window.__logged;')) > 1000, 'the flood on the page');
        // Closed a moment later, so that this script's own answer gets out first.
        await app.run('setTimeout(() => window.__QOR__.window.close(), 100);');
        const status = await app.waitForExit();
        assert.deepEqual(status, { code: 0, signal: null }, `quit ${quit}: ${app.output()}`);
        assert.doesNotMatch(app.output(), CRASH_SIGNS, `quit ${quit}`);
      } finally {
        await app.stop();
      }
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
