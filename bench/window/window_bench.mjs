// The launcher window against a bare WebKitGTK window loading one static
// page, both under an Xvfb display of their own and both drawing without the
// GPU (the launcher's policy; the bare window sets the same), taking turns:
//   - start-up: from process start to the page's first answered command
//     (the bare page posts one message; both print the time of the answer);
//   - memory: the proportional set size (PSS) of the program and all its
//     processes (web, network), idle 3 s after that answer, the launcher on Home;
//   - the bridge's round trips per second from the page, one at a time and
//     with 64 calls in flight, beside a bare page's own message round trips.
// Goals: start-up and memory at most 1.2 times the bare window's; at least
// 5,000 round trips per second.
//
//   cmake --build build --target qor-zarore qor-bare-webkit-window
//   QOR_BINARY_DIR=build node bench/window/window_bench.mjs [--runs 5]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  buildDir, descendants, endProcess, endSession, makeHome, newSession, programPath, spawnTracked, startDisplay, startLauncher,
  waitUntil,
} from '../../tests/harness/launcher.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;
const barePath = path.join(buildDir, 'bench', 'qor-bare-webkit-window');
const IDLE_MS = 3000;

function pssKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;  // gone meanwhile
  }
}

async function measureOnce(program, display) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-window-bench-'));
  const { dirs } = makeHome(base);
  const env = {
    PATH: process.env.PATH, LANG: 'C.UTF-8', ...dirs, DISPLAY: display, NO_AT_BRIDGE: '1', GTK_A11Y: 'none',
    QOR_WINDOW_TIMING: '1', QOR_LAUNCHER_STATE: path.join(dirs.HOME, 'state', 'launcher.json'),
  };
  const session = newSession();
  const started = process.hrtime.bigint();
  const record = spawnTracked(program, [], { env, cwd: dirs.HOME, stdio: ['ignore', 'ignore', 'pipe'] }, session);
  try {
    const answeredAt = await waitUntil(() => {
      if (record.exited) throw new Error(`${program} ended: ${record.out}`);
      const match = /first answer at (\d+) ns/.exec(record.out);
      return match && BigInt(match[1]);
    }, `${path.basename(program)}'s first answer`, 30000);
    await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
    const pids = [record.child.pid, ...descendants(record.child.pid)];
    const memory = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
    return { startMs: Number(answeredAt - started) / 1e6, memoryMiB: memory / 1024, processes: pids.length };
  } finally {
    // The session bus and the accessibility bus it started leave the tree: the mark finds them.
    await endProcess(record);
    endSession(session);
    fs.rmSync(base, { recursive: true, force: true });
  }
}

// The bare window's page posting messages one after another.
async function bareRoundTrips(display) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-window-bench-'));
  const { dirs } = makeHome(base);
  const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', ...dirs, DISPLAY: display, NO_AT_BRIDGE: '1' };
  const session = newSession();
  const record = spawnTracked(barePath, ['--round-trips'], { env, stdio: ['ignore', 'ignore', 'pipe'] }, session);
  try {
    return await waitUntil(() => Number(/round trips per second ([\d.]+)/.exec(record.out)?.[1]),
      'the bare round trips', 30000);
  } finally {
    await endProcess(record);
    endSession(session);
    fs.rmSync(base, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function roundTrips() {
  const app = await startLauncher();
  try {
    return await app.runAsync(`
      const done = arguments[arguments.length - 1];
      const call = () => window.__QOR__.invoke('install_slash_fix', { install: 'x' });
      (async () => {
        let calls = 0;
        let end = performance.now() + 2000;
        while (performance.now() < end) { await call(); calls += 1; }
        const sequential = calls / 2;
        calls = 0;
        end = performance.now() + 2000;
        const lane = async () => { while (performance.now() < end) { await call(); calls += 1; } };
        await Promise.all(Array.from({ length: 64 }, lane));
        return { sequential, pipelined: calls / 2 };
      })().then(done, (e) => done(String(e)));`);
  } finally {
    await app.stop();
  }
}

async function main() {
  for (const program of [programPath, barePath]) {
    if (!fs.existsSync(program)) throw new Error(`${program} is missing: build qor-zarore and qor-bare-webkit-window`);
  }
  const { record: xvfb, display } = await startDisplay();
  const results = { launcher: [], bare: [] };
  let bareTrips;
  try {
    for (let i = 0; i < runs; i++) {
      results.launcher.push(await measureOnce(programPath, display));
      results.bare.push(await measureOnce(barePath, display));
    }
    bareTrips = await bareRoundTrips(display);
  } finally {
    await endProcess(xvfb);
  }
  const summary = (list) => ({
    startMs: median(list.map((r) => r.startMs)),
    memoryMiB: median(list.map((r) => r.memoryMiB)),
    processes: list[0].processes,
  });
  const launcher = summary(results.launcher);
  const bare = summary(results.bare);
  const trips = await roundTrips();
  const row = (name, r) => `${name.padEnd(22)} ${r.startMs.toFixed(0).padStart(6)} ms   ${r.memoryMiB.toFixed(1).padStart(7)} MiB   (${r.processes} processes)`;
  console.log(`median of ${runs} runs            start-up      memory (PSS)`);
  console.log(row('qor-zarore', launcher));
  console.log(row('bare WebKitGTK window', bare));
  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(`ratio                  ${ratio(launcher.startMs, bare.startMs).padStart(6)}      ${ratio(launcher.memoryMiB, bare.memoryMiB).padStart(7)}       (goal: at most 1.20 each)`);
  console.log(`bridge round trips per second: ${trips.sequential.toFixed(0)} one at a time, ${trips.pipelined.toFixed(0)} with 64 in flight (goal: at least 5000)`);
  console.log(`a bare page's message round trips per second, one at a time: ${bareTrips.toFixed(0)}`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
