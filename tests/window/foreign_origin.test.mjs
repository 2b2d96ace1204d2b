// A page from another origin gets no answer from the bridge, even when a
// test run lets the view go there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { startLauncher } from '../harness/launcher.mjs';

let server;
let origin;
let app;

before(async () => {
  server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  app = await startLauncher({ env: { QOR_AUTOMATION_ALLOW_ORIGIN: origin } });
});

after(async () => {
  await app?.stop();
  server?.close();
});

test('the launcher page is answered', async () => {
  assert.deepEqual(await app.invoke('install_slash_fix', { install: 'x' }), { ok: null });
});

test('a page from another origin has no interface and gets no answer', async () => {
  await app.driver.get(`${origin}/page.html`);
  const [href, api, os] = await app.run('return [location.href, typeof window.__QOR__, typeof window.__QOR_OS];');
  assert.equal(href, `${origin}/page.html`);
  assert.deepEqual([api, os], ['undefined', 'undefined']);
  const state = {
    install: '/x', mode: 'folders', paths: {}, saves: 'install', fsr: false, dlss: false,
    freeUp: false, desktop: false, startMenu: false,
  };
  const answers = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    const post = (m) => Promise.race([
      window.webkit.messageHandlers.qor.postMessage(JSON.stringify(m)).then((v) => v ?? null, () => 'rejected'),
      new Promise((resolve) => setTimeout(() => resolve('silent'), 1500)),
    ]);
    Promise.all([
      post({ kind: 'invoke', cmd: 'install_slash_fix', args: '{"install":"x"}' }),
      post({ kind: 'invoke', cmd: 'save_state', args: JSON.stringify({ state: arguments[0] }) }),
      post({ kind: 'homeDir' }),
    ]).then(done);`, state);
  // No launcher answer (JSON text) comes back, and the command did not run.
  for (const answer of answers) assert.ok(answer === null || answer === 'silent' || answer === 'rejected', answer);
  assert.equal(fs.existsSync(app.statePath), false);
});
