// Start-up that cannot open its window ends with a line on standard error
// and exit code 101.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { PATIENCE_MS, programPath } from '../harness/launcher.mjs';

test('without a display the launcher window cannot start', () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-nodisplay-'));
  try {
    const run = spawnSync(programPath, [], {
      env: { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, QOR_LAUNCHER_STATE: path.join(home, 'launcher.json') },
      encoding: 'utf8',
      timeout: PATIENCE_MS,
      killSignal: 'SIGKILL',
    });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /^the launcher window could not start: cannot open display/m);
    assert.equal(run.stdout, '');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
