// The real open dialog: the page's call waits for the player while the
// window keeps answering commands.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep, startLauncher } from '../harness/launcher.mjs';

test('an open dialog leaves the event loop answering', async () => {
  const app = await startLauncher();
  try {
    await app.run(`
      window.__pick = 'open';
      window.__QOR__.dialog.open({ title: 'Install to', directory: true })
        .then((v) => { window.__pick = v; }, (e) => { window.__pick = 'failed: ' + e; });`);
    await sleep(1000);
    assert.deepEqual(await app.invoke('install_slash_fix', { install: 'x' }), { ok: null });
    assert.equal(await app.run('return window.__pick;'), 'open');
    assert.ok(app.alive());
  } finally {
    await app.stop();
  }
});
