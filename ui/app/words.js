// Sizes in words. Pure: node's tests load this file on its own.

const GB = 1024 * 1024 * 1024;

// From 1 GB up one decimal (none from 100 GB up); below, MB with one decimal
// under 10 MB, at least 0.1 MB.
function gb(bytes) {
  if (bytes >= GB) {
    const n = bytes / GB;
    return (n >= 100 ? Math.round(n).toString() : n.toFixed(1)) + ' GB';
  }
  const mb = Math.max(bytes / (1024 * 1024), 0.1);
  return (mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()) + ' MB';
}

if (typeof module === 'object' && module) module.exports = { GB, gb };
