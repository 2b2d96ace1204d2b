// The Ready screen's words: times, news items, the built version and the
// update notice for the game. Pure: node's tests load this file on its own.

const DAY_MS = 24 * 60 * 60 * 1000;
const FREE_NOTHING_BYTES = 0.05 * 1024 * 1024 * 1024;
const NEWS_ITEMS_MAX = 5;

function localMidnight(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

// "Last played": whole days between the two local midnights, rounded so a clock change does not count.
function lastPlayedWords(seconds, now) {
  if (typeof seconds !== 'number' || !(seconds > 0)) return 'Never';
  const then = new Date(seconds * 1000);
  const days = Math.round((localMidnight(now) - localMidnight(then)) / DAY_MS);
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days < 7) return days + ' days ago';
  const date = { day: 'numeric', month: 'short' };
  if (then.getFullYear() !== now.getFullYear()) date.year = 'numeric';
  return then.toLocaleDateString(undefined, date);
}

function playTimeWords(seconds) {
  const s = typeof seconds === 'number' && seconds > 0 ? seconds : 0;
  if (s < 3600) return Math.round(s / 60) + ' min';
  const hours = s / 3600;
  return (s < 36000 ? hours.toFixed(1) : Math.round(hours).toString()) + ' h';
}

// Release notes to at most five short items: bullet lines only, a bold lead alone.
function newsItems(markdown) {
  const items = [];
  for (const line of String(markdown || '').split(/\r?\n/)) {
    const bullet = /^[ \t]*[-*][ \t]+(.*)$/.exec(line);
    if (!bullet) continue;
    const bold = /^\*\*(.*?)\*\*/.exec(bullet[1]);
    const item = (bold ? bold[1] : bullet[1])
      .replace(/\*\*/g, '')
      .replace(/`/g, '')
      .replace(/[.:][ \t]*$/, '')
      .trim();
    if (item) items.push(item);
  }
  return items.slice(0, NEWS_ITEMS_MAX);
}

// The version in a built game's stamp "QOR Zarore 1.0.2 (details)".
function builtVersion(stamp) {
  const found = /QOR Zarore[ \t]+(\S+)/.exec(typeof stamp === 'string' ? stamp : '');
  return found ? found[1] : '';
}

function builtLine(stamp) {
  const version = builtVersion(stamp);
  return version ? 'Built and checked · ' + version : 'Built and checked';
}

// What the game's corner card says about waiting updates, or '' for nothing.
function updateNotice(answer) {
  if (!answer || typeof answer !== 'object') return '';
  const versionOf = (v) => (v && typeof v === 'object' ? v.version : v);
  const game = versionOf(answer.game) || versionOf(answer.rebuild);
  const launcher = versionOf(answer.launcher);
  const parts = [];
  if (typeof game === 'string' && game) parts.push('Game ' + game);
  if (typeof launcher === 'string' && launcher) parts.push((parts.length ? 'launcher ' : 'Launcher ') + launcher);
  return parts.join(' and ');
}

function shotsLine(listed, count) {
  if (!count) return 'None yet. Press F12 in the game.';
  if (count > listed) return 'The newest ' + listed + ' of ' + count + '. Press F12 in the game for more.';
  return 'Press F12 in the game for more.';
}

// The free-space row: what a free-up would delete, or the space used once nothing is left to free.
function freeRow(reclaimable, used) {
  const bytes = (n) => (typeof n === 'number' && n > 0 ? n : 0);
  if (bytes(reclaimable) <= FREE_NOTHING_BYTES) return { label: 'Space used', bytes: bytes(used), canFree: false };
  return { label: 'Free up space', bytes: bytes(reclaimable), canFree: true };
}

if (typeof module === 'object' && module) {
  module.exports = { lastPlayedWords, playTimeWords, newsItems, builtVersion, builtLine, updateNotice, shotsLine, freeRow };
}
