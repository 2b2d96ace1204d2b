// The two protocols in the real window: the embedded page with its
// fallbacks and policy, and the asset protocol's scope on real files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { sourceDir, startLauncher } from '../harness/launcher.mjs';

let app;
let root;
let server;
let served = 0;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-assets-'));
  const png = fs.readFileSync(path.join(sourceDir, 'icons', '32x32.png'));
  for (const file of ['screenshots/a.png', 'screenshots/old/a.png', 'work/icon/icon.png', 'work/icon.png', 'secret.png']) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), png);
  }
  fs.symlinkSync(path.join(root, 'secret.png'), path.join(root, 'screenshots', 'link.png'));
  server = http.createServer((request, response) => {
    served += 1;
    response.writeHead(200, { 'content-type': 'image/png' });
    response.end(png);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  app = await startLauncher();
});

after(async () => {
  await app?.stop();
  server?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

// 'load' or 'error' for an image address shown by the page.
function loadImages(addresses) {
  return app.runAsync(`
    const done = arguments[arguments.length - 1];
    Promise.all(arguments[0].map((src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('load');
      image.onerror = () => resolve('error');
      image.src = src;
    }))).then(done);`, addresses);
}

test('the asset protocol serves only screenshots and the game icon', async () => {
  const cases = [
    ['screenshots/a.png', 'load'],
    ['work/icon/icon.png', 'load'],
    ['screenshots/old/a.png', 'error'],
    ['work/icon.png', 'error'],
    ['screenshots/../secret.png', 'error'],
    ['screenshots/old/../a.png', 'load'],
    ['screenshots/link.png', 'error'],
    ['screenshots/missing.png', 'error'],
  ];
  const addresses = await app.run(
    'return arguments[0].map((p) => window.__QOR__.convertFileSrc(p));',
    cases.map(([file]) => `${root}/${file}`));
  const results = await loadImages(addresses);
  assert.deepEqual(cases.map(([file], i) => [file, results[i]]), cases);
});

test('the policy allows data: pictures and no web address', async () => {
  const dataPng = `data:image/png;base64,${fs.readFileSync(path.join(sourceDir, 'icons', '32x32.png')).toString('base64')}`;
  const results = await loadImages([dataPng, `http://127.0.0.1:${server.address().port}/a.png`]);
  assert.deepEqual(results, ['load', 'error']);
  assert.equal(served, 0);
});

test('page paths are answered from the table with their types and fallbacks', async () => {
  const cases = [
    ['/', 'text/html', true],
    ['/index.html', 'text/html', true],
    ['/themes/tovala.css', 'text/css', false],
    ['/app.js', 'text/javascript', false],
    ['/fonts/MPLUSRounded1c-Bold.ttf', 'font/ttf', false],
    ['/hero/2-schoolyard.jpg', 'image/jpeg', false],
    ['/no/such/page', 'text/html', true],
  ];
  const answers = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    Promise.all(arguments[0].map(async (p) => {
      const response = await fetch(p);
      const body = await response.text();
      return [p, response.headers.get('content-type'),
              (response.headers.get('content-security-policy') || '').startsWith("default-src 'self'"),
              body.length > 0];
    })).then(done, (e) => done(String(e)));`, cases.map(([p]) => p));
  assert.deepEqual(answers, cases.map(([p, type, html]) => [p, type, html, true]));
});
