// A build log that keeps up with any builder: a fake builder writes 200,000
// log lines and 5,000 progress lines as fast as it can, through the real
// launcher window onto the Build screen, beside the same stream piped into
// `cat > /dev/null` (the anchor: the builder's own time), in the same run.
//
//   - done: from the moment the builder is let go to the page showing the
//     build done (its `build-done` handled and the next frame drawn);
//   - round trips: a cheap command (`install_slash_fix`) invoked from the page
//     one after another, 10 ms apart, while the flood runs;
//   - memory: the peak resident set (VmHWM, /proc) of the web process
//     (WebKitWebProcess) and of the launcher itself.
// Goals: done within 2 times the builder's own time; round trips under 100 ms
// median and under 1 s worst; the web process under 400 MB.
//
//   cmake --build build --target qor-flood-bench
//   QOR_BINARY_DIR=build node bench/window/flood_bench.mjs [--lines 200000] [--progress 5000]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { descendants, programPath, sleep, waitUntil } from '../../tests/harness/launcher.mjs';
import { fakeBuilder, say, straightToBuild, stepsLine, tempDir, withPage } from '../../tests/page/support.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const LINES = option('--lines', 200000);
const PROGRESS = option('--progress', 5000);
const ANCHOR_RUNS = 3;
const DONE_LIMIT_MS = 600000;

// The builder's bootstrap, as the launcher starts it.
const BOOTSTRAP = "import runpy, sys; sys.path.insert(0, sys.argv[1]); m = sys.argv[2]; sys.argv = [m] + sys.argv[3:]; runpy.run_module(m, run_name='__main__', alter_sys=True)";

const STEPS = [
  { id: 'prep', label: 'Preparing', seconds: 2, parts: {} },
  { id: 'compile', label: 'Compiling', seconds: 600, parts: { compile: [0, 1, 'Compiling', 'files'] } },
];

const stream = [
  stepsLine(STEPS), say('@step prep start'), say('@step prep done'), say('@step compile start'),
  { log_flood: LINES, progress: PROGRESS, step: 'compile' },
  say('@step compile done'),
];

// The same builder, its output piped through cat into /dev/null.
function anchorOnce(gameCode, script) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn('/bin/sh', ['-c', '"$@" | cat > /dev/null', 'sh',
      '/usr/bin/python3', '-u', '-c', BOOTSTRAP, gameCode, 'tools.qor.build_install'], {
      cwd: gameCode, env: { PATH: process.env.PATH, LANG: 'C.UTF-8', QOR_FAKE_BUILDER: script, PYTHONIOENCODING: 'utf-8' },
      stdio: 'ignore',
    });
    child.once('error', reject);
    child.once('exit', (code) => {
      if (code !== 0) reject(new Error(`the cat run ended with ${code}`));
      else resolve(Number(process.hrtime.bigint() - started) / 1e9);
    });
  });
}

function status(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';  // gone meanwhile
  }
}

const statusKiB = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
// /proc gives at most 15 characters of a program's name: WebKitWebProces.
const command = (pid) => /^Name:\s+(.*)$/m.exec(status(pid))?.[1] ?? '';

// CPU seconds a process has used (user and system), from /proc/<pid>/stat.
function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

async function main() {
  if (!fs.existsSync(programPath)) throw new Error(`${programPath} is missing: build qor-zarore`);
  const root = tempDir('qor-flood-bench-');
  try {
    const go = path.join(root, 'go');
    const builder = fakeBuilder(root, {
      build: [...stream.slice(0, 4), say('waiting for go'), { wait_for: go }, ...stream.slice(4), { exe: true }],
    });
    const gameCode = path.join(root, 'builder', 'src');
    const anchorScript = path.join(root, 'anchor-script.json');
    fs.writeFileSync(anchorScript, JSON.stringify({ runs: { build: stream } }));
    const anchors = [];
    for (let i = 0; i < ANCHOR_RUNS; i++) anchors.push(await anchorOnce(gameCode, anchorScript));
    const anchor = median(anchors);

    const env = straightToBuild(root, builder);
    const result = await withPage({ ...builder, env }, async (p) => {
      await p.waitScreen('build');
      await p.waitFor(() => p.run("return document.getElementById('build-log').textContent.includes('waiting for go\\n')"),
        'the builder waiting', 60000);
      await p.run(`
        const f = window.__flood = { trips: [], doneAt: 0, drawnAt: 0, logs: 0, lastLineAt: 0, turns: 0, longest: 0, most: 0 };
        // A turn of the page's event loop that handles events: they came in one
        // script from the window; it ends with its microtasks.
        let turn = null;
        const heard = () => {
          if (turn) { turn.events += 1; return; }
          turn = { began: performance.now(), events: 1 };
          queueMicrotask(() => {
            f.turns += 1;
            f.longest = Math.max(f.longest, performance.now() - turn.began);
            f.most = Math.max(f.most, turn.events);
            turn = null;
          });
        };
        for (const name of ['build-steps', 'build-step', 'build-progress', 'build-file']) window.__QOR__.listen(name, heard);
        window.__QOR__.listen('build-log', (e) => {
          heard();
          f.logs += 1;
          if (e.payload.startsWith('flood line ${String(LINES - 1).padStart(6, '0')}:')) f.lastLineAt = Date.now();
        });
        window.__QOR__.listen('build-done', () => {
          heard();
          f.doneAt = Date.now();
          requestAnimationFrame(() => { f.drawnAt = Date.now(); });
        });
        (async () => {
          while (!f.doneAt) {
            const t = performance.now();
            await window.__QOR__.invoke('install_slash_fix', { install: 'x' });
            f.trips.push(performance.now() - t);
            await new Promise((resolve) => setTimeout(resolve, 10));
          }
        })();`);
      const launcherPid = p.app.pid;
      const webPids = () => descendants(launcherPid).filter((pid) => command(pid).startsWith('WebKitWebProces'));
      const cpuBefore = { web: webPids().reduce((sum, pid) => sum + cpuSeconds(pid), 0), launcher: cpuSeconds(launcherPid) };
      const letGo = Date.now();
      fs.writeFileSync(go, '');
      // Memory is sampled beside; the page is asked once in a while (WebDriver
      // calls are work for the page too), each call waiting there for the end.
      let peakSampled = 0;
      const sampler = setInterval(() => {
        for (const pid of webPids()) peakSampled = Math.max(peakSampled, statusKiB(status(pid), 'VmRSS'));
      }, 100);
      let state = null;
      try {
        const until = Date.now() + DONE_LIMIT_MS;
        while (!state && Date.now() < until) {
          state = await p.app.runAsync(`
            const done = arguments[arguments.length - 1];
            const f = window.__flood;
            const end = performance.now() + 5000;
            const look = () => (f.drawnAt ? done(f) : performance.now() > end ? done(null) : setTimeout(look, 20));
            look();`).catch(() => null);
        }
      } finally {
        clearInterval(sampler);
      }
      if (!state) throw new Error('the build was not done on the page in time');
      await sleep(200);
      const webPeak = Math.max(peakSampled, ...webPids().map((pid) => statusKiB(status(pid), 'VmHWM')));
      const launcherPeak = statusKiB(status(launcherPid), 'VmHWM');
      const cpu = { web: webPids().reduce((sum, pid) => sum + cpuSeconds(pid), 0) - cpuBefore.web,
        launcher: cpuSeconds(launcherPid) - cpuBefore.launcher };
      const shown = await p.run("return document.getElementById('build-title').textContent;");
      return { ...state, doneS: (state.drawnAt - letGo) / 1000, lastLineS: (state.lastLineAt - letGo) / 1000, webPeak, launcherPeak, shown, cpu };
    });

    const trips = result.trips;
    const ratio = result.doneS / anchor;
    const tripMedian = median(trips);
    const tripWorst = Math.max(...trips);
    const mb = (kib) => (kib * 1024) / 1e6;
    const webMB = mb(result.webPeak);
    console.log(`${LINES.toLocaleString('en')} log lines and ${PROGRESS.toLocaleString('en')} progress lines`);
    console.log(`cat > /dev/null (median of ${ANCHOR_RUNS})     ${anchor.toFixed(2).padStart(8)} s`);
    console.log(`the page shows the build done  ${result.doneS.toFixed(2).padStart(8)} s   ${ratio.toFixed(2)} x cat (goal: at most 2)   "${result.shown}"`);
    console.log(`round trips while it runs       median ${tripMedian.toFixed(1)} ms, worst ${tripWorst.toFixed(1)} ms of ${trips.length} (goals: under 100 ms, under 1000 ms)`);
    console.log(`peak resident memory            WebKitWebProcess ${webMB.toFixed(0)} MB (goal: under 400), launcher ${mb(result.launcherPeak).toFixed(0)} MB`);
    console.log(`CPU time while it ran               WebKitWebProcess ${result.cpu.web.toFixed(2)} s, launcher ${result.cpu.launcher.toFixed(2)} s`);
    console.log(`the builder's last line on the page after ${result.lastLineS.toFixed(2)} s; ${result.logs.toLocaleString('en')} log lines heard ` +
      `in ${result.turns.toLocaleString('en')} turns of the page (the longest ${result.longest.toFixed(0)} ms, the most ${result.most.toLocaleString('en')} events)`);
    const met = ratio <= 2 && tripMedian < 100 && tripWorst < 1000 && webMB < 400 && result.shown === 'Your game is ready';
    if (!met) process.exitCode = 1;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
