// The Build screen's model: the steps and their one bar, the time left, the
// now line, the files compiling now and the log with its cap. Pure: node's
// tests load this file on its own; clocks are passed in as milliseconds.

const FILE_ROWS = 4;
const DONE_MS = 600;
const LOG_MAX = 60000;
const LOG_KEEP = 40000;
const LEAD_MAX = 140;

// A part of a step: [from, to, text, unit], from and to its share of the step.
function partOf(value) {
  if (!Array.isArray(value)) return null;
  const share = (n, fallback) => (typeof n === 'number' && Number.isFinite(n) ? Math.min(Math.max(n, 0), 1) : fallback);
  const from = share(value[0], 0);
  return [from, Math.max(from, share(value[1], 1)), typeof value[2] === 'string' ? value[2] : '', typeof value[3] === 'string' ? value[3] : ''];
}

// The builder's step list as the page keeps it.
function stepsFrom(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((s) => s && typeof s === 'object' && typeof s.id === 'string')
    .map((s) => {
      const parts = {};
      if (s.parts && typeof s.parts === 'object') {
        for (const [key, value] of Object.entries(s.parts)) {
          const part = partOf(value);
          if (part) parts[key] = part;
        }
      }
      const weight = typeof s.seconds === 'number' && s.seconds > 0 ? s.seconds : 0;
      return { id: s.id, label: typeof s.label === 'string' ? s.label : s.id, weight, parts, state: '', frac: 0, mark: null };
    });
}

function stepDone(step, state) {
  step.state = state;
  if (state === 'done') step.frac = 1;
}

function weights(steps) {
  let total = 0;
  let done = 0;
  for (const s of steps) {
    total += s.weight;
    done += s.weight * s.frac;
  }
  return { total, done };
}

// The whole build in percent, weighted by the steps' measured times.
function barPercent(steps) {
  const { total, done } = weights(steps);
  if (total <= 0) return 0;
  return Math.min(100, Math.floor((100 * done) / total));
}

// The part a progress line belongs to: "<step>:<what>" first, then "<step>".
function findPart(steps, stepId, what) {
  for (const key of [stepId + ':' + what, stepId]) {
    const step = steps.find((s) => Object.prototype.hasOwnProperty.call(s.parts, key));
    if (step) return { step, key, part: step.parts[key] };
  }
  return null;
}

// Moves the step on; each part is timed on its own and the step never goes back.
function applyProgress(found, done, total, now) {
  const { step, key, part } = found;
  const [from, to] = part;
  if (!step.mark || step.mark.key !== key) step.mark = { key, began: now, f: Math.max(step.frac, from), end: to };
  const f = total > 0 ? Math.min(Math.max(done / total, 0), 1) : 0;
  step.frac = Math.max(step.frac, from + (to - from) * f);
}

// Seconds left, or null before any step reported and once all is done.
function timeLeft(steps, now) {
  if (!steps.some((s) => s.state)) return null;
  const { total, done } = weights(steps);
  if (done >= total) return null;
  let seconds = 0;
  for (const s of steps) {
    if (s.state === 'done' || s.frac >= 1) continue;
    const m = s.mark;
    const moved = m ? s.frac - m.f : 0;
    const elapsed = m ? (now - m.began) / 1000 : 0;
    if (s.state === 'start' && m && moved > 0.05 * (m.end - m.f) && elapsed > 0) {
      const rate = moved / elapsed;
      seconds += Math.max(m.end - s.frac, 0) / rate + s.weight * (1 - m.end);
    } else {
      seconds += s.weight * (1 - s.frac);
    }
  }
  return seconds;
}

function timeLeftText(seconds) {
  if (seconds === null) return '';
  if (seconds < 45) return 'Almost done';
  const minutes = Math.round(seconds / 60);
  return minutes <= 1 ? 'About a minute left' : 'About ' + minutes + ' minutes left';
}

function downloadName(what) {
  const w = String(what || '').toLowerCase();
  if (w.startsWith('sdl')) return 'SDL';
  if (w.includes('fidelityfx')) return 'AMD FSR';
  if (w.includes('streamline')) return 'NVIDIA Streamline';
  return 'NVIDIA DLSS';
}

function grouped(n) {
  return Number(n).toLocaleString();
}

// The line under the bar for a progress event; sizes in the page's words.
function nowText(found, progress, sizeWords) {
  const { step, part } = found;
  const { done, total } = progress;
  const what = typeof progress.what === 'string' ? progress.what : '';
  const text = part[2] || step.label;
  const unit = part[3];
  if (step.id === 'download') return 'Downloading ' + downloadName(what) + ' · ' + sizeWords(done) + ' of ' + sizeWords(total);
  const files = /^(\d+)\/(\d+)$/.exec(what);
  if (unit === 'bytes+files' && files) return text + ' · ' + grouped(files[1]) + ' of ' + grouped(files[2]) + ' files';
  if (total === 0 || total === 1) return text;
  if (unit.startsWith('bytes')) return text + ' · ' + sizeWords(done) + ' of ' + sizeWords(total);
  return text + ' · ' + grouped(done) + ' of ' + grouped(total);
}

// The last non-empty line of a failure, cut to fit the lead.
function failureLead(message) {
  const lines = String(message || '')
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
  const last = lines.length ? lines[lines.length - 1] : 'Unknown error';
  return last.length > LEAD_MAX ? last.slice(0, LEAD_MAX - 3) + '…' : last;
}

function builtInText(ms) {
  const minutes = Math.max(1, Math.round(ms / 60000));
  return 'Built in ' + minutes + (minutes === 1 ? ' minute.' : ' minutes.');
}

// The log keeps its last 40,000 characters once it passes 60,000.
function cappedLog(text) {
  return text.length > LOG_MAX ? text.slice(-LOG_KEEP) : text;
}

/* The details log as lines: the same text as appending each line and a line
   break and then cutting with cappedLog, without copying the text per line.
   Lines are kept from `head` on, the first of them without its first `cut`
   characters; `length` is the text's length. */

function newLogBuffer() {
  return { lines: [], head: 0, cut: 0, length: 0 };
}

function logAppend(log, line) {
  const piece = line + '\n';
  log.lines.push(piece);
  log.length += piece.length;
  if (log.length > LOG_MAX) logDropFront(log, log.length - LOG_KEEP);
}

// Drops the first `n` characters of the text.
function logDropFront(log, n) {
  let left = n;
  while (left > 0) {
    const rest = log.lines[log.head].length - log.cut;
    if (rest > left) {
      log.cut += left;
      break;
    }
    left -= rest;
    log.head += 1;
    log.cut = 0;
  }
  log.length -= n;
  // The dropped lines go once they are half the list.
  if (log.head > 64 && log.head * 2 > log.lines.length) {
    log.lines = log.lines.slice(log.head);
    log.head = 0;
  }
}

function logText(log) {
  if (log.head >= log.lines.length) return '';
  const text = log.head === 0 ? log.lines.join('') : log.lines.slice(log.head).join('');
  return log.cut ? text.slice(log.cut) : text;
}

function minSec(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

/* The files compiling now */

function newFilesPanel(total) {
  return { running: new Map(), slots: new Array(FILE_ROWS).fill(null), total, done: 0, wait: 0 };
}

function fileStarted(panel, key, seconds, name, now) {
  panel.running.set(key, { key, name: name || key, seconds: seconds > 0 ? seconds : 0, began: now });
}

function fileFinished(panel, key, now) {
  if (!panel.running.delete(key)) return;
  panel.done += 1;
  const slot = panel.slots.find((s) => s && s.key === key && s.doneAt === undefined);
  if (slot) slot.doneAt = now;
}

// Rows whose file finished 600 ms ago empty; empty rows take the longest-running
// files not shown, top first. A file keeps its row until it finishes.
function fillFileRows(panel, now) {
  panel.slots = panel.slots.map((s) => (s && s.doneAt !== undefined && now - s.doneAt > DONE_MS ? null : s));
  const shown = new Set(panel.slots.filter((s) => s && s.doneAt === undefined).map((s) => s.key));
  const waiting = [...panel.running.values()].filter((f) => !shown.has(f.key)).sort((a, b) => a.began - b.began);
  panel.slots = panel.slots.map((s) => s || (waiting.length ? { ...waiting.shift() } : null));
}

// What one row shows.
function fileRowView(slot, now) {
  if (!slot) return { cls: 'empty', name: '', time: '', pct: '', tick: '', fill: 0, title: '' };
  const finished = slot.doneAt !== undefined;
  const elapsed = ((finished ? slot.doneAt : now) - slot.began) / 1000;
  if (finished) {
    return { cls: 'done', name: slot.name, time: minSec(elapsed), pct: '100%', tick: '✓', fill: 100, title: slot.name + ': done in ' + minSec(elapsed) };
  }
  const pct = slot.seconds > 0 ? Math.min(99, Math.floor((100 * elapsed) / slot.seconds)) : 0;
  const slow = slot.seconds > 0 && elapsed > slot.seconds;
  return {
    cls: slow ? 'slow' : '',
    name: slot.name,
    time: minSec(elapsed),
    pct: pct + '%',
    tick: '',
    fill: pct,
    title: slow ? slot.name + ': taking longer than usual' : slot.name + ': usually about ' + minSec(slot.seconds),
  };
}

function filesHead(panel) {
  return { atOnce: panel.running.size + ' at once', done: grouped(panel.done) + ' of ' + grouped(panel.total) + ' files' };
}

function filesFoot(panel) {
  const showing = panel.slots.filter((s) => s && s.doneAt === undefined).length;
  const more = panel.running.size - showing;
  return {
    more: more > 0 ? '+ ' + more + ' more compiling' : '',
    wait: panel.wait > 0 ? panel.wait + ' waiting for free memory' : '',
  };
}

if (typeof module === 'object' && module) {
  module.exports = {
    FILE_ROWS, stepsFrom, stepDone, barPercent, findPart, applyProgress, timeLeft, timeLeftText, downloadName,
    nowText, failureLead, builtInText, cappedLog, minSec, newFilesPanel, fileStarted, fileFinished, fillFileRows,
    fileRowView, filesHead, filesFoot, newLogBuffer, logAppend, logText,
  };
}
