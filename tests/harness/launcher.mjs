// Starts the real launcher window for tests: the program `qor-zarore` under
// its own Xvfb display, driven through WebKitWebDriver and selenium-webdriver,
// in a temporary home.
//
//   import { startLauncher } from '../harness/launcher.mjs';
//   const app = await startLauncher({ env, stateJson, resources, picks });
//   try {
//     const answer = await app.invoke('launcher_version', {}); // {ok: value} or {err: text}
//     await app.screenshot('home');                           // ${build}/test-artifacts/home.png
//   } finally {
//     await app.stop();
//   }
//
// startLauncher(options) -> Promise<Launcher>
//   env        extra environment for the program, e.g. { QOR_LAUNCHER_OS: 'windows' };
//              a value of null removes a variable the harness would set
//   stateJson  launcher.json written before the start (an object or its text)
//   resources  true, or { builder, themes } folders to copy: the program runs as
//              a copy in a temporary resource folder beside `builder/` (the fake
//              builder of tests/fixtures when there is one, else empty) and
//              `themes/` (ui/themes); without it the build folder's program runs
//   picks      the pickers' answers in order, each null (cancelled) or a list of
//              paths; once used up every picker answers null
//   args       more program arguments
//   waitForPage  false to skip waiting for the page (default: wait)
//   timeoutMs  the limit of each start-up step (default PATIENCE_MS)
//   space      { folder: bytes }: folders of the home given that much free space
//              (mountSpace) before the program starts, e.g. { Games: bytes } for
//              the default install folder; the start fails where none can be mounted
//
// Launcher
//   driver       the selenium WebDriver of the window's view (give every call a
//                time limit: `withTimeout`)
//   pid          the program's process id
//   home         the temporary home: HOME, XDG_DATA_HOME (home/.local/share),
//                XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR all inside
//   statePath    QOR_LAUNCHER_STATE (home/state/launcher.json)
//   resourceDir  the folder of the program that runs
//   display      the X display it shows on (":N")
//   invoke(command, args)      runs a command through the page's bridge:
//                              { ok: value } or { err: text }
//   run(script, ...args)       executeScript with a time limit
//   runAsync(script, ...args)  executeAsyncScript with a time limit (the last
//                              argument of the script is its callback)
//   waitFor(condition, what, ms)  polls an async function until it is truthy
//   visibility()               the page's document.visibilityState: 'hidden'
//                              while the window is not shown
//   windowRect(), setWindowRect({width, height})
//   screenshot(name, { selector } | { rect })  saves a PNG of the window (or of
//                              an element's box cut from it: element screenshots
//                              come back black under Xvfb) under
//                              ${build}/test-artifacts/; answers its path
//   output()     the program's standard output and error so far
//   alive()      whether the program still runs
//   stop()       ends the session, the program, its processes, the driver and
//                the display (each by its process id), unmounts its `space`
//                and removes the home
//
// Smaller parts for programs started another way (the benchmarks):
// startDisplay(), makeHome(base), spawnTracked(program, args, options, session),
// markedEnv(env, session), newSession(), endSession(session), descendants(pid),
// endProcess(record), killPids(pids), waitUntil(condition, what, ms),
// withTimeout(promise, ms, what); stopAll() and endEverything() end all.
//
// A folder whose free space the test decides, whatever the disk of the temp
// folder: mountSpace(dir, bytes) mounts a tmpfs of that size on it (a limit
// only: it takes memory for what is written alone) and answers null, or why
// it cannot be had here; unmountSpace(dir) undoes it. Mounting needs root, or
// root in a user namespace of the test's own (tests/harness/own-mounts.sh
// runs a test file so for a user who is not root).
//
// Time limits (PATIENCE_MS, CALL_LIMIT_MS, TEST_LIMIT_MS, below) hold on a
// machine loaded several times over its cores.
//
// Nothing the harness started outlives the test process, nor stays mounted:
// every program it starts carries a mark in its environment, which whatever
// that program starts inherits (the session bus that GLib starts for the
// window leaves its parent, so it is no descendant), and every tmpfs it
// mounts carries the mark as its source. What carries the mark is ended or
// unmounted when the process exits, when it gets SIGINT, SIGTERM or SIGHUP,
// after the last test of a file under node's test runner (whose time limit
// may have left a test's launcher running), and, should the process be
// killed outright, by a watcher that outlives it by a second.
//
// The page's script interface is window.__QOR__ (invoke, listen, dialog.open,
// window.{minimize, close, show, setFocus, startDragging}, path.homeDir,
// convertFileSrc); listen(event, handler) calls handler({event, payload}) and
// answers the function that stops listening.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import webdriver from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');
export const buildDir = path.resolve(process.env.QOR_BINARY_DIR || path.join(sourceDir, 'build'));
export const programPath = path.resolve(process.env.QOR_ZARORE || path.join(buildDir, 'qor-zarore'));
export const artifactsDir = path.join(buildDir, 'test-artifacts');

// Deadlines that hold on a machine loaded several times over its cores. A
// wait ends as soon as its thing happens, so a passing test never waits them
// out; a test that waits for something of its own leaves the limit to these.
export const PATIENCE_MS = 90000;  // for something to happen: waitFor, each start-up step
export const CALL_LIMIT_MS = 60000;  // for one WebDriver call to answer
export const TEST_LIMIT_MS = 900000;  // for one test as a whole
const STOP_LIMIT_MS = 5000;  // for a program to end on SIGTERM before SIGKILL

// Every process the harness started, the launchers not yet stopped and the
// folders still mounted.
const started = new Set();
const live = new Set();
const mounted = new Set();

// The mark: QOR_HARNESS_RUN=<this run>, or <this run>.<n> for the n-th launcher.
const MARK_NAME = 'QOR_HARNESS_RUN';
const RUN = `${process.pid}-${crypto.randomUUID()}`;
const MOUNT_SOURCE = `qor-space-${RUN}`;
let sessions = 0;

// The environment given, or this process's, with the mark (of one launcher's session).
export function markedEnv(env = process.env, session = null) {
  return { ...env, [MARK_NAME]: session === null ? RUN : `${RUN}.${session}` };
}

// The processes that carry the mark: of one session, or of the whole run.
function markedPids(session = null) {
  const mark = (value) => Buffer.from(`\0${MARK_NAME}=${value}`);
  const exact = session === null ? mark(RUN) : mark(`${RUN}.${session}`);
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    let environ;
    try {
      environ = Buffer.concat([Buffer.from('\0'), fs.readFileSync(`/proc/${entry}/environ`), Buffer.from('\0')]);
    } catch {
      continue;  // gone meanwhile, or not ours to read
    }
    const at = environ.indexOf(exact);
    const next = at < 0 ? -1 : environ[at + exact.length];
    if (next === 0 || (session === null && next === '.'.charCodeAt(0))) found.push(Number(entry));
  }
  return found;
}

// A mark of its own for programs started outside startLauncher
// (spawnTracked(program, args, options, session)); endSession(session) ends
// them and whatever they started, by process id.
export function newSession() {
  return ++sessions;
}

export function endSession(session) {
  killPids(markedPids(session));
}

// Ends at once, by process id, everything the harness started and whatever
// that started in turn, then unmounts what is still mounted. Synchronous, so
// that it can run as the process exits.
export function endEverything() {
  const pids = new Set(markedPids());
  for (const pid of started) {
    pids.add(pid);
    for (const child of descendants(pid)) pids.add(child);
  }
  killPids(pids);
  for (const dir of mounted) unmountSpace(dir);
}

process.on('exit', endEverything);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, function ended() {
    endEverything();
    // Another listener (node's test runner) may report and exit itself.
    if (process.listeners(signal).every((listener) => listener === ended)) {
      process.exit(128 + os.constants.signals[signal]);
    }
  });
}

// A process killed outright runs no handler: a watcher of its own, outside
// its process tree and group, ends what carries the mark once it is gone.
let watching = false;
function watchThisProcess() {
  if (watching) return;
  watching = true;
  const alive = `[ -e /proc/${process.pid} ] && ! grep -q ') Z ' /proc/${process.pid}/stat`;
  const marked = `^${MARK_NAME}=${RUN}([.][0-9]+)?$`;
  const sweep = `for f in $(grep -lszE '${marked}' /proc/[0-9]*/environ); do p=\${f#/proc/}; kill -9 \${p%/environ}; done; ` +
    `while umount --lazy ${MOUNT_SOURCE}; do :; done`;
  const watcher = spawn('/bin/sh', ['-c', `(while ${alive}; do sleep 1; done; ${sweep}) </dev/null >/dev/null 2>&1 &`], {
    env: { PATH: process.env.PATH || '/usr/bin:/bin' }, stdio: 'ignore', detached: true,
  });
  watcher.unref();
}

// Under node's test runner, the launchers a test left (it timed out, or its
// hook never got the handle) are stopped after the file's last test.
if (process.env.NODE_TEST_CONTEXT || process.execArgv.some((arg) => arg.startsWith('--test'))) {
  const { after } = await import('node:test');
  after(stopAll);
}

// Stops every launcher not yet stopped, then ends whatever else is left.
export async function stopAll() {
  await Promise.all([...live].map((parts) => stopParts(parts)));
  endEverything();
}

export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitUntil(condition, what, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(50);
  }
  throw new Error(`${what}: not within ${ms} ms${last ? ` (${last.message})` : ''}`);
}

export function mountSpace(dir, bytes) {
  fs.mkdirSync(dir, { recursive: true });
  watchThisProcess();
  const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${bytes},mode=0700`, MOUNT_SOURCE, dir], { encoding: 'utf8' });
  if (mount.status !== 0) {
    const said = (mount.stderr || mount.error?.message || '').trim().split('\n')[0];
    return `cannot decide the free space of ${dir}: mounting a tmpfs needs root, or root in a user namespace ` +
      `of the test's own (tests/harness/own-mounts.sh); ${said}`;
  }
  mounted.add(dir);
  return null;
}

// Lazily: detached at once, even while a process being ended holds a file there.
export function unmountSpace(dir) {
  if (!mounted.delete(dir)) return;
  spawnSync('umount', ['--lazy', dir]);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

export function track(child, name) {
  const record = { child, name, out: '', exited: null };
  started.add(child.pid);
  watchThisProcess();
  const keep = (chunk) => { record.out = (record.out + chunk).slice(-200000); };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  child.once('exit', (code, signal) => {
    record.exited = { code, signal };
    started.delete(child.pid);
  });
  return record;
}

// Starts a program with the harness's mark in its environment (options.env,
// else this process's) and tracks it.
export function spawnTracked(program, args, options = {}, session = null) {
  return track(spawn(program, args, { ...options, env: markedEnv(options.env, session) }), path.basename(program));
}

// Children of a process, found through /proc, deepest first.
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const visit = (p) => {
    for (const child of children.get(p) || []) {
      visit(child);
      found.push(child);
    }
  };
  visit(pid);
  return found;
}

export async function endProcess(record) {
  if (!record || record.exited) return;
  const pid = record.child.pid;
  const exited = new Promise((resolve) => record.child.once('exit', resolve));
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  const ended = await Promise.race([exited.then(() => true), sleep(STOP_LIMIT_MS).then(() => false)]);
  if (!ended) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    await Promise.race([exited, sleep(STOP_LIMIT_MS)]);
  }
}

export function killPids(pids) {
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
}

// An X display of its own: Xvfb picks a free number and writes it to fd 3.
export async function startDisplay(session = null) {
  const record = spawnTracked('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  }, session);
  const { child } = record;
  let text = '';
  const display = await withTimeout(new Promise((resolve, reject) => {
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', () => reject(new Error(`Xvfb ended: ${record.out}`)));
  }), CALL_LIMIT_MS, 'starting Xvfb');
  return { record, display };
}

function copyFolder(from, to) {
  fs.mkdirSync(to, { recursive: true });
  if (from && fs.existsSync(from)) fs.cpSync(from, to, { recursive: true });
}

function makeResources(base, option, from) {
  const dir = path.join(base, 'resources');
  fs.mkdirSync(dir, { recursive: true });
  const program = path.join(dir, 'qor-zarore');
  fs.copyFileSync(from, program);
  fs.chmodSync(program, 0o755);
  const chosen = option === true ? {} : option;
  const fakeBuilder = path.join(sourceDir, 'tests', 'fixtures', 'fake_builder');
  copyFolder(chosen.builder ?? (fs.existsSync(fakeBuilder) ? fakeBuilder : null), path.join(dir, 'builder'));
  copyFolder(chosen.themes ?? path.join(sourceDir, 'ui', 'themes'), path.join(dir, 'themes'));
  return { dir, program };
}

export function makeHome(base) {
  const home = path.join(base, 'home');
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return { home, dirs };
}

function launcherEnv({ dirs, statePath, display, inspectorPort, picks, extra }) {
  const env = {
    PATH: process.env.PATH || '/usr/local/bin:/usr/bin:/bin',
    LANG: 'C.UTF-8',
    ...dirs,
    TMPDIR: path.join(dirs.HOME, 'tmp'),
    DISPLAY: display,
    QOR_LAUNCHER_STATE: statePath,
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    // No accessibility bus under Xvfb.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };
  fs.mkdirSync(env.TMPDIR, { recursive: true });
  if (picks) env.QOR_AUTOMATION_PICKS = JSON.stringify(picks);
  for (const [name, value] of Object.entries(extra || {})) {
    if (value === null || value === undefined) delete env[name];
    else env[name] = String(value);
  }
  return env;
}

export async function startLauncher(options = {}) {
  const timeoutMs = options.timeoutMs ?? PATIENCE_MS;
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-window-'));
  const parts = { base, session: newSession(), mounts: [] };
  live.add(parts);
  // A launcher stopped while it starts (stopAll) starts nothing more.
  const going = () => {
    if (parts.stopping) throw new Error('the launcher was stopped while it started');
  };
  try {
    const { home, dirs } = makeHome(base);
    mountHomeSpace(parts, home, options.space);
    const statePath = path.join(home, 'state', 'launcher.json');
    if (options.stateJson !== undefined) {
      fs.mkdirSync(path.dirname(statePath), { recursive: true });
      const text = typeof options.stateJson === 'string' ? options.stateJson : JSON.stringify(options.stateJson, null, 2);
      fs.writeFileSync(statePath, text);
    }
    // options.program: another build of the launcher (one with test pins).
    const built = options.program ?? programPath;
    const resources = options.resources ? makeResources(base, options.resources, built) : null;
    const program = resources ? resources.program : built;

    const { record: xvfb, display } = await startDisplay(parts.session);
    parts.xvfb = xvfb;
    const bus = await startSessionBus(parts, dirs.XDG_RUNTIME_DIR, timeoutMs);
    const inspectorPort = await freePort();
    going();
    const env = launcherEnv({
      dirs, statePath, display, inspectorPort, picks: options.picks, extra: { DBUS_SESSION_BUS_ADDRESS: bus, ...options.env },
    });
    const launcher = spawnTracked(program, ['--automation', ...(options.args || [])], {
      env, cwd: home, stdio: ['ignore', 'pipe', 'pipe'],
    }, parts.session);
    parts.launcher = launcher;
    await waitUntil(async () => {
      if (launcher.exited) throw new Error(`the launcher ended: ${launcher.out}`);
      return portOpen(inspectorPort);
    }, 'the launcher\'s automation port', timeoutMs);

    const driverPort = await freePort();
    going();
    const driverProcess = spawnTracked('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      env: { PATH: env.PATH, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'],
    }, parts.session);
    parts.webdriver = driverProcess;
    await waitUntil(() => portOpen(driverPort), 'WebKitWebDriver', timeoutMs);

    const capabilities = new webdriver.Capabilities();
    capabilities.set('browserName', 'qor-zarore');
    going();
    parts.driver = await withTimeout(
      new webdriver.Builder().usingServer(`http://127.0.0.1:${driverPort}`).withCapabilities(capabilities).build(),
      timeoutMs, 'the WebDriver session');
    going();
    const app = makeLauncher(parts, { display, statePath, resourceDir: path.dirname(program) });
    if (options.waitForPage !== false) await app.waitForPage(timeoutMs);
    return app;
  } catch (error) {
    await stopParts(parts);
    throw error;
  }
}

// A session bus of the launcher's own, its socket in the home's runtime
// folder: one the desktop libraries start by themselves leaves its socket in
// /tmp. None (undefined) where that path is too long for a socket.
async function startSessionBus(parts, runtimeDir, timeoutMs) {
  const socket = path.join(runtimeDir, 'bus');
  if (Buffer.byteLength(socket) > 100) return undefined;
  parts.bus = spawnTracked('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${socket}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
  }, parts.session);
  await waitUntil(() => {
    if (parts.bus.exited) throw new Error(`the session bus ended: ${parts.bus.out}`);
    return fs.existsSync(socket);
  }, 'the session bus', timeoutMs);
  return `unix:path=${socket}`;
}

function mountHomeSpace(parts, home, space = {}) {
  for (const [folder, bytes] of Object.entries(space)) {
    const dir = path.join(home, folder);
    const why = mountSpace(dir, bytes);
    if (why) throw new Error(`${folder} in the home: ${why}`);
    parts.mounts.push(dir);
  }
}

// Ends the session, the program, its processes, the driver and the display,
// then whatever else carries the session's mark (the session bus), and
// unmounts the home's folders; once.
function stopParts(parts) {
  parts.stopping ??= (async () => {
    const { base, driver, launcher, webdriver: driverProcess, xvfb } = parts;
    if (driver) await withTimeout(driver.quit(), STOP_LIMIT_MS, 'ending the session').catch(() => {});
    if (launcher) {
      const children = launcher.exited ? [] : descendants(launcher.child.pid);
      await endProcess(launcher);
      killPids(children);
    }
    await endProcess(driverProcess);
    await endProcess(parts.bus);
    await endProcess(xvfb);
    endSession(parts.session);
    for (const dir of parts.mounts) unmountSpace(dir);
    if (base) fs.rmSync(base, { recursive: true, force: true });
    live.delete(parts);
  })();
  return parts.stopping;
}

function makeLauncher(parts, { display, statePath, resourceDir }) {
  const { driver, launcher } = parts;
  const run = (script, ...args) => withTimeout(driver.executeScript(script, ...args), CALL_LIMIT_MS, 'a page script');
  const runAsync = (script, ...args) =>
    withTimeout(driver.executeAsyncScript(script, ...args), CALL_LIMIT_MS, 'a page script');
  const app = {
    driver,
    pid: launcher.child.pid,
    home: path.join(parts.base, 'home'),
    display,
    statePath,
    resourceDir,
    run,
    runAsync,
    waitFor: (condition, what, ms = PATIENCE_MS) => waitUntil(condition, what, ms),
    async waitForPage(ms = PATIENCE_MS) {
      await waitUntil(async () => {
        const page = await run('return [document.readyState, location.href, typeof window.__QOR__];');
        return page[0] === 'complete' && page[1].startsWith('qor://') && page[2] === 'object';
      }, 'the launcher page', ms);
    },
    invoke: (command, args = {}) => runAsync(`
      const done = arguments[arguments.length - 1];
      window.__QOR__.invoke(arguments[0], arguments[1]).then(
        (ok) => done({ ok: ok === undefined ? null : ok }),
        (err) => done({ err: String(err) }));`, command, args),
    visibility: () => run('return document.visibilityState;'),
    windowRect: () => withTimeout(driver.manage().window().getRect(), CALL_LIMIT_MS, 'the window size'),
    setWindowRect: (rect) => withTimeout(driver.manage().window().setRect(rect), CALL_LIMIT_MS, 'resizing the window'),
    async screenshot(name, area = {}) {
      const png = Buffer.from(await withTimeout(driver.takeScreenshot(), area.timeoutMs ?? CALL_LIMIT_MS, 'a screenshot'), 'base64');
      let rect = area.rect;
      if (area.selector) {
        rect = await run(`
          const box = document.querySelector(arguments[0]).getBoundingClientRect();
          const scale = window.devicePixelRatio || 1;
          return { x: box.left * scale, y: box.top * scale, width: box.width * scale, height: box.height * scale };`,
        area.selector);
      }
      fs.mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, `${name}.png`);
      fs.writeFileSync(file, rect ? cropPng(png, rect) : png);
      return file;
    },
    output: () => launcher.out,
    alive: () => !launcher.exited,
    exitStatus: () => launcher.exited,
    async waitForExit(ms = PATIENCE_MS) {
      return waitUntil(() => launcher.exited, 'the launcher to end', ms);
    },
    stop: () => stopParts(parts),
  };
  return app;
}

// ---- A PNG cut: 8-bit RGB or RGBA, not interlaced (what WebKit writes) ----

function pngChunks(png) {
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    chunks.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

function unfilter(raw, width, height, bpp) {
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? out.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? row[x - bpp] : 0;
      const b = up[x];
      const c = x >= bpp ? up[x - bpp] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (line[x] + predicted) & 0xff;
    }
  }
  return out;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  let crc = 0xffffffff;
  for (const byte of Buffer.concat([head.subarray(4), data])) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE((crc ^ 0xffffffff) >>> 0, 0);
  return Buffer.concat([head, data, tail]);
}

export function cropPng(png, rect) {
  const chunks = pngChunks(png);
  const header = chunks.find((c) => c.type === 'IHDR').data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const [depth, colour, , , interlace] = [header[8], header[9], header[10], header[11], header[12]];
  if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) throw new Error('cropPng: unsupported PNG');
  const bpp = colour === 6 ? 4 : 3;
  const pixels = unfilter(zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data))),
    width, height, bpp);
  const x0 = Math.max(0, Math.floor(rect.x));
  const y0 = Math.max(0, Math.floor(rect.y));
  const w = Math.max(1, Math.min(width - x0, Math.round(rect.width)));
  const h = Math.max(1, Math.min(height - y0, Math.round(rect.height)));
  const raw = Buffer.alloc((w * bpp + 1) * h);
  for (let y = 0; y < h; y++) {
    const from = ((y0 + y) * width + x0) * bpp;
    pixels.copy(raw, y * (w * bpp + 1) + 1, from, from + w * bpp);
  }
  const ihdr = Buffer.from(header);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  return Buffer.concat([png.subarray(0, 8), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
