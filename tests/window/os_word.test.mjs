// window.__QOR_OS as the page sees it, by QOR_LAUNCHER_OS.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startLauncher } from '../harness/launcher.mjs';

const cases = [
  [null, 'linux'],  // unset: this is a Linux build
  ['linux', 'linux'],
  ['windows', 'windows'],
  ['LINUX', 'windows'],
];

for (const [value, word] of cases) {
  test(`QOR_LAUNCHER_OS=${JSON.stringify(value)} gives '${word}'`, async () => {
    const app = await startLauncher({ env: { QOR_LAUNCHER_OS: value } });
    try {
      assert.equal(await app.run('return window.__QOR_OS;'), word);
    } finally {
      await app.stop();
    }
  });
}
