// The test switch QOR_LAUNCHER_PATHS: "<mode>;slot=path;...;install=folder".
// Pure: node's tests load this file on its own.

// The first part is always the mode's place: a mode word there is taken, any
// other text is dropped. Every later part is split at its first equals sign;
// parts without one, or starting with one, are skipped.
function parseTestPaths(text) {
  const parts = (typeof text === 'string' ? text : '').split(';');
  const mode = parts[0] === 'files' || parts[0] === 'folders' ? parts[0] : null;
  const values = [];
  for (const part of parts.slice(1)) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    values.push([part.slice(0, eq), part.slice(eq + 1)]);
  }
  return { mode, values };
}

if (typeof module === 'object' && module) module.exports = { parseTestPaths };
