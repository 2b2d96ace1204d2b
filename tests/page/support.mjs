// Helpers for the page's tests in the real launcher window.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';

import webdriver from 'selenium-webdriver';

import {
  CALL_LIMIT_MS, endProcess, PATIENCE_MS, sleep, sourceDir, spawnTracked, startLauncher, withTimeout,
} from '../harness/launcher.mjs';

export { mountSpace, sleep, TEST_LIMIT_MS, unmountSpace } from '../harness/launcher.mjs';

const { By } = webdriver;

// No network in tests: the release list is a file that is not there.
const OFFLINE = { QOR_UPDATE_FEED: 'file:///nonexistent/qor-releases.json' };

export const INJECTED = '<img src=x onerror=alert(1)>';

export function tempDir(prefix = 'qor-page-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The free space a test gives an install folder's drive (mountSpace): room
// for any build, whatever the disk of the temp folder.
export const ROOM_BYTES = 64 * 1024 ** 3;

// The space line of a folder on such a mount: its drive is the mount point,
// as the system names it (links resolved).
export function roomLine(mountPoint) {
  return `64.0 GB free on ${fs.realpathSync(mountPoint)}`;
}

// Starts the launcher on a fresh home; the page handle's stop() ends it.
export async function openPage(options = {}) {
  const app = await startLauncher({ ...options, env: { ...OFFLINE, ...(options.env || {}) } });
  return pageOf(app);
}

// Runs `body` with a page handle on a fresh launcher, always stopping it.
export async function withPage(options, body) {
  const page = await openPage(options);
  try {
    return await body(page);
  } finally {
    await page.stop();
  }
}

const KEEP_PAINTING = `
  const dot = document.createElement('div');
  dot.id = 'test-paint';
  dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:99999';
  document.body.appendChild(dot);
  let n = 0;
  const tick = () => {
    if (!dot.isConnected) return;
    dot.style.background = n++ % 2 ? 'rgba(0,0,0,0.02)' : 'rgba(0,0,0,0.03)';
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

// The web view hands out a picture only with its next paint, so a pixel
// in the corner keeps it painting until the picture is taken.
export async function screenshotOf(app, name) {
  await app.run(KEEP_PAINTING);
  try {
    return await app.screenshot(name, { timeoutMs: PATIENCE_MS });
  } finally {
    await app.run("document.getElementById('test-paint')?.remove();");
  }
}

function pageOf(app) {
  const run = app.run;
  const element = (selector) => withTimeout(app.driver.findElement(By.css(selector)), CALL_LIMIT_MS, `finding ${selector}`);
  const page = {
    app,
    run,
    stop: () => app.stop(),
    waitFor: app.waitFor,
    screenshot: (name) => screenshotOf(app, name),
    // A player presses a control once they have seen it: one whose meaning
    // has just changed (a wizard's page turned) takes presses only after the
    // time of a double press has passed.
    async settled(selector) {
      const ms = await run(`const e = document.querySelector(arguments[0]);
        return e && typeof pressSettlesIn === 'function' ? pressSettlesIn(e) : 0;`, selector);
      if (ms > 0) await sleep(ms + 50);
    },
    // A row drawn again between finding and clicking leaves a stale element:
    // the player's click lands on the new one, so find it again.
    async click(selector) {
      await page.settled(selector);
      for (let attempt = 1; ; attempt += 1) {
        try {
          const el = await element(selector);
          return await withTimeout(el.click(), CALL_LIMIT_MS, `clicking ${selector}`);
        } catch (error) {
          if (error.name !== 'StaleElementReferenceError' || attempt === 3) throw error;
        }
      }
    },
    // Keys typed into the focused element; Enter or Space presses it once
    // the player has seen it.
    async key(keys) {
      if (/[\uE006\uE007\uE00D ]/.test(keys)) await page.settled(':focus');
      await withTimeout(app.driver.actions().sendKeys(keys).perform(), CALL_LIMIT_MS, 'typing');
    },
    screen: () =>
      run(`const s = document.querySelector('main.screen:not([hidden])');
           return s ? s.dataset.screen : null;`),
    async waitScreen(name) {
      await app.waitFor(async () => (await page.screen()) === name, `the ${name} screen`);
    },
    text: (id) => run('const e = document.getElementById(arguments[0]); return e ? e.textContent : null;', id),
    value: (id) => run('return document.getElementById(arguments[0]).value;', id),
    shown: (id) =>
      run(`const e = document.getElementById(arguments[0]);
           return !!e && e.getClientRects().length > 0;`, id),
    dialogOpen: (id) => run('return document.getElementById(arguments[0]).open;', id),
    // A primary button as the player sees it: its words, badge and readiness.
    button: (id) =>
      run(`const b = document.getElementById(arguments[0]);
           const badge = b.querySelector('.left-badge');
           return { words: b.firstChild ? b.firstChild.textContent.trim() : '',
                    badge: badge ? badge.textContent : null,
                    arrow: !!b.querySelector('svg.arrow'),
                    ready: !b.classList.contains('not-ready'),
                    name: b.getAttribute('aria-label') };`, id),
    rows: () =>
      run(`return [...document.querySelectorAll('#results > li')].map((li) => [
             li.querySelector('.mark').classList[1],
             li.querySelector('b').textContent,
             li.querySelector('.detail').textContent]);`),
    // Rows of the Game files form that are marked missing, by input id.
    missingRows: () =>
      run(`return [...document.querySelectorAll('#fields .field.missing input')].map((i) => i.id);`),
    // Elements that markup in a text would have made.
    injected: () => run(`return document.querySelectorAll('img[src="x"], [onerror], #injected').length;`),
    // Start-up is over: the gear is enabled in the same step that decides on the welcome popup.
    startedUp: () =>
      app.waitFor(() => run("return !document.getElementById('top-settings').disabled"), 'the start-up'),
  };
  return page;
}

// Holds a key down on the window's display for `ms`, as a finger does, through
// the X server's test extension: the server repeats it (keydown events with
// `repeat` set) until it is let go. `keysym`: X's number for the key, e.g.
// 0xff0d for Enter, 0x20 for Space.
const HOLD_KEY = `import ctypes, sys, time
x11 = ctypes.CDLL('libX11.so.6')
xtst = ctypes.CDLL('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit('cannot open display ' + sys.argv[1])
code = x11.XKeysymToKeycode(display, int(sys.argv[2]))
try:
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    x11.XFlush(display)
    time.sleep(float(sys.argv[3]) / 1000)
finally:
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)
    x11.XCloseDisplay(display)`;

export async function holdKey(app, keysym, ms) {
  const record = spawnTracked('python3', ['-c', HOLD_KEY, app.display, String(keysym), String(ms)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const ended = new Promise((resolve) => record.child.once('exit', resolve));
  try {
    const code = await withTimeout(ended, ms + CALL_LIMIT_MS, 'holding a key');
    if (code !== 0) throw new Error(`holding a key: ${record.out.trim() || `exit ${code}`}`);
  } finally {
    await endProcess(record);
  }
}

// The RomFS size that the launcher's pins expect.
export function pinnedRomfsBytes() {
  const file = process.env.QOR_PINS_FILE || path.join(sourceDir, 'pins', 'target.toml');
  const match = /^\s*romfs_bytes\s*=\s*(\d+)/m.exec(fs.readFileSync(file, 'utf8'));
  return match ? Number(match[1]) : 0;
}

// Extracted folders on disk: ExeFS with the chosen code files, a RomFS of the pinned size.
export function makeFolders(root, { exefs = ['main', 'sdk'], romfsExtra = 0, dlc = false } = {}) {
  const dirs = { exefs: path.join(root, 'exefs'), romfs: path.join(root, 'romfs') };
  fs.mkdirSync(dirs.exefs, { recursive: true });
  fs.mkdirSync(path.join(dirs.romfs, 'data'), { recursive: true });
  for (const name of exefs) fs.writeFileSync(path.join(dirs.exefs, name), 'code');
  const romfsFile = path.join(dirs.romfs, 'data', 'game.arc');
  fs.writeFileSync(romfsFile, '');
  fs.truncateSync(romfsFile, pinnedRomfsBytes() + romfsExtra);
  if (dlc) {
    dirs.dlc = path.join(root, 'dlc');
    fs.mkdirSync(dirs.dlc, { recursive: true });
    fs.writeFileSync(path.join(dirs.dlc, 'readme.txt'), 'no add-ons here');
  }
  return dirs;
}

// A builder folder beside the program (its Python, tools and the fake game
// code) and the fake builder's script: what each of its runs does (see
// tests/fixtures/fake_builder/tools/qor/fake.py). Answers the launcher options.
export function fakeBuilder(root, runs) {
  const builder = path.join(root, 'builder');
  fs.mkdirSync(path.join(builder, 'python', 'bin'), { recursive: true });
  fs.symlinkSync('/usr/bin/python3', path.join(builder, 'python', 'bin', 'python3'));
  fs.mkdirSync(path.join(builder, 'tools'), { recursive: true });
  fs.cpSync(path.join(sourceDir, 'tests', 'fixtures', 'fake_builder'), path.join(builder, 'src'), { recursive: true });
  // The game code's icon as a picture the page can show.
  writePng(path.join(builder, 'src', 'work', 'icon', 'icon.png'), 64, 64, [120, 80, 200]);
  const script = path.join(root, 'builder-script.json');
  fs.writeFileSync(script, JSON.stringify({ runs }));
  return { resources: { builder }, env: { QOR_FAKE_BUILDER: script } };
}

// A picture file: a PNG of one colour.
export function writePng(file, width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]));
  return file;
}

// Builder output lines.
export const say = (line) => ({ out: line });
export const stepsLine = (steps) => say('@steps ' + JSON.stringify(steps));

// The boxes of elements, for layout checks: each {sel, x, y, w, h, right,
// bottom, shown, scrolled}; scrolled: inside a container that scrolls up and down.
export function boxes(page, selectors) {
  return page.run(`const scrolls = (e) => {
      for (let a = e.parentElement; a; a = a.parentElement) {
        const y = getComputedStyle(a).overflowY;
        if ((y === 'auto' || y === 'scroll') && a.scrollHeight > a.clientHeight + 1) return true;
      }
      return false;
    };
    return arguments[0].flatMap((sel) => [...document.querySelectorAll(sel)].map((e) => {
      const r = e.getBoundingClientRect();
      return { sel, x: r.left, y: r.top, w: r.width, h: r.height, right: r.right, bottom: r.bottom,
               shown: e.getClientRects().length > 0, scrolled: scrolls(e) };
    }));`, selectors);
}

// The boxes of elements' text as drawn (the font's full height, whatever the
// line height), by id: each {top, bottom, left, right}. Text can stand clear
// of its neighbours' boxes and still run into their letters.
export function textBoxes(page, ids) {
  return page.run(`return arguments[0].map((id) => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById(id));
      const r = range.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    });`, ids);
}

// An install folder that counts as built: its game file is there (the fake
// game when given, else a stand-in that is never started).
export function builtInstall(install, fakeGame) {
  const game = path.join(install, 'work', 'build', 'qor.exe');
  fs.mkdirSync(path.dirname(game), { recursive: true });
  if (fakeGame) fs.copyFileSync(fakeGame, game);
  else fs.writeFileSync(game, 'not a game\n');
  fs.chmodSync(game, 0o755);
  return game;
}

// A game-code release zip holding its release.toml, made by Python's zipfile.
export function gameZip(file, version) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('python3', ['-c', `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('release.toml', 'version = "' + sys.argv[2] + '"\\n')`, file, version]);
  return file;
}

// The launcher's environment that opens straight on the Build screen with
// extracted folders made under `root` and the given fake builder.
export function straightToBuild(root, builder) {
  const dirs = makeFolders(root);
  const install = path.join(root, 'Games', 'QOR Zarore');
  return {
    QOR_LAUNCHER_SCREEN: 'build',
    QOR_LAUNCHER_PATHS: `folders;exefs=${dirs.exefs};romfs=${dirs.romfs};install=${install}`,
    ...builder.env,
  };
}
