// The real window: the page from qor://, the bridge both ways, the page's
// script interface, the size cap, a screenshot and the end of the loop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { sleep, startLauncher } from '../harness/launcher.mjs';

let app;
before(async () => {
  app = await startLauncher({ resources: true, picks: [['/picked/one'], null, [], []] });
});
after(async () => { await app?.stop(); });

test('the page loads from qor:// with the operating-system word', async () => {
  const [href, os, title] = await app.run('return [location.href, window.__QOR_OS, document.title];');
  assert.equal(href, 'qor://localhost/index.html');
  assert.equal(os, 'linux');
  assert.ok(title.length > 0);
});

test('commands and errors round-trip through the bridge', async () => {
  const cases = [
    ['install_slash_fix', { install: 'C:\\Games\\Q' }, { ok: null }],
    ['install_slash_fix', {}, {
      err: 'invalid args `install` for command `install_slash_fix`: command install_slash_fix missing required key install',
    }],
    ['Play', {}, { err: 'Command Play not found' }],
    ['install_slash_fix', [], {
      err: 'invalid args `install` for command `install_slash_fix`: command install_slash_fix missing required key install',
    }],
  ];
  for (const [command, args, expected] of cases) {
    assert.deepEqual(await app.invoke(command, args), expected, `${command} ${JSON.stringify(args)}`);
  }
});

test('window.__QOR__ is the whole interface and cannot be replaced', async () => {
  const shape = await app.run(`
    const q = window.__QOR__;
    window.__QOR__ = null;
    return {
      members: Object.keys(window.__QOR__).sort(),
      window: Object.keys(q.window).sort(),
      dialog: Object.keys(q.dialog),
      path: Object.keys(q.path),
      frozen: Object.isFrozen(q) && Object.isFrozen(q.window),
      asset: q.convertFileSrc('/g/screenshots/a b.png'),
    };`);
  assert.deepEqual(shape, {
    members: ['convertFileSrc', 'dialog', 'invoke', 'listen', 'path', 'window'],
    window: ['close', 'minimize', 'setFocus', 'show', 'startDragging'],
    dialog: ['open'],
    path: ['homeDir'],
    frozen: true,
    asset: 'asset://localhost/%2Fg%2Fscreenshots%2Fa%20b.png',
  });
});

test('the bridge refuses what is not on the page\'s list', async () => {
  const answers = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    const post = (m) => window.webkit.messageHandlers.qor.postMessage(JSON.stringify(m)).then((t) => JSON.parse(t));
    Promise.all([post({ kind: 'window', op: 'setSize' }), post({ kind: 'fs', op: 'read' }), post('[]')]).then(done);`);
  assert.deepEqual(answers, [
    { err: 'window.setSize is not allowed' },
    { err: '`fs` is not allowed' },
    { err: 'a message must be a JSON object' },
  ]);
});

test('the home folder and the pickers answer the page', async () => {
  const answers = await app.runAsync(`
    const done = arguments[arguments.length - 1];
    const q = window.__QOR__;
    (async () => [
      await q.path.homeDir(),
      await q.dialog.open({ title: 'Install to', directory: true }),
      await q.dialog.open({ title: 'prod.keys', filters: [{ name: 'prod.keys', extensions: ['keys'] }] }),
      await q.dialog.open({ title: 'An empty list of paths' }),
    ])().then(done, (e) => done(String(e)));`);
  assert.deepEqual(answers, [app.home, '/picked/one', null, null]);
});

test('a picker asked from a worker thread is answered on the main loop', async () => {
  // An empty list of paths is no pick, then the scripted answers are used up: none both times.
  for (const what of ['empty list', 'used up']) {
    assert.deepEqual(await app.invoke('locate_installed_game', {}), { err: 'No folder chosen.' }, what);
  }
  assert.equal(app.alive(), true);
});

test('an event reaches the page\'s listeners', async () => {
  const install = path.join(app.home, 'Games', 'Q');
  await app.run(`
    window.__seen = [];
    const stop = window.__QOR__.listen('build-log', (e) => window.__seen.push(['log', e.event]));
    stop();
    window.__QOR__.listen('build-done', (e) => window.__seen.push([e.event, typeof e.payload.ok]));`);
  const plan = { mode: 'folders', paths: {}, install, fsr: false, dlss: false, saves: 'install' };
  assert.deepEqual(await app.invoke('start_build', { plan }), { ok: null });
  const seen = await app.waitFor(async () => {
    const events = await app.run('return window.__seen;');
    return events.length ? events : null;
  }, 'build-done');
  assert.deepEqual(seen, [['build-done', 'boolean']]);
});

test('a batch of events reaches the listeners in order, each event those listening when it began', async () => {
  const seen = await app.run(`
    const seen = [];
    const q = window.__QOR__;
    let late = null;
    const stopFirst = q.listen('batch-a', (e) => seen.push(['a1', e.event, e.payload]));
    q.listen('batch-a', (e) => {
      seen.push(['a2', e.payload]);
      if (!late) late = q.listen('batch-a', (x) => seen.push(['late', x.payload]));
    });
    q.listen('batch-b', (e) => { seen.push(['b', e.payload]); stopFirst(); });
    q.listen('batch-b', () => { throw new Error('a listener that fails stops no other'); });
    q.listen('batch-b', (e) => seen.push(['b2', e.payload]));
    q.__emitBatch(JSON.stringify(['batch-a', 1, 'batch-b', { s: "it's \\"q\\" \\u2028" }, 'batch-a', 2, 'batch-none', 3]));
    return seen;`);
  assert.deepEqual(seen, [
    ['a1', 'batch-a', 1], ['a2', 1],
    ['b', { s: 'it\'s "q" \u2028' }], ['b2', { s: 'it\'s "q" \u2028' }],
    ['a2', 2], ['late', 2],
  ]);
});

test('a resize past 1600 x 1000 is capped', async () => {
  const cases = [
    [{ width: 1700, height: 1100 }, { width: 1600, height: 1000 }],
    [{ width: 1700, height: 900 }, { width: 1600, height: 900 }],
    [{ width: 1200, height: 800 }, { width: 1200, height: 800 }],
    [{ width: 1100, height: 732 }, { width: 1100, height: 732 }],
  ];
  for (const [asked, expected] of cases) {
    await app.setWindowRect(asked);
    const size = await app.waitFor(async () => {
      const [width, height] = await app.run('return [innerWidth, innerHeight];');
      return width === expected.width && height === expected.height ? { width, height } : null;
    }, `the window at ${JSON.stringify(expected)}`);
    assert.deepEqual(size, expected);
  }
});

test('the policy keeps stray styles and scripts out and lets the theme element in', async () => {
  const effects = await app.run(`
    document.getElementById('theme-css').textContent = 'body { --probe-theme: yes; }';
    const style = document.createElement('style');
    style.textContent = 'body { --probe-stray: yes; }';
    document.head.appendChild(style);
    const script = document.createElement('script');
    script.textContent = 'window.__strayScript = true;';
    document.body.appendChild(script);
    const body = getComputedStyle(document.body);
    return [body.getPropertyValue('--probe-theme').trim(), body.getPropertyValue('--probe-stray').trim(),
            window.__strayScript === true];`);
  assert.deepEqual(effects, ['yes', '', false]);
});

test('the view stays on the launcher page', async () => {
  await app.run(`location.href = 'http://127.0.0.1:9/elsewhere';`);
  await sleep(500);
  assert.equal(await app.run('return location.href;'), 'qor://localhost/index.html');
  assert.equal(await app.run('return window.open("qor://localhost/index.html") === null;'), true);
});

test('a screenshot of the window is saved', async () => {
  const file = await app.screenshot('window-home');
  const png = fs.readFileSync(file);
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1100, 732]);
  const bar = fs.readFileSync(await app.screenshot('window-title-strip', { rect: { x: 0, y: 0, width: 1100, height: 32 } }));
  assert.deepEqual([bar.readUInt32BE(16), bar.readUInt32BE(20)], [1100, 32]);
});

test('closing the window ends the program with exit code 0', async () => {
  // Closed a moment later, so that this script's own answer gets out first.
  await app.run('setTimeout(() => window.__QOR__.window.close(), 100);');
  const status = await app.waitForExit(10000);
  assert.deepEqual(status, { code: 0, signal: null });
});
