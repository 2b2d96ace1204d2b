// The page's files share one script scope once joined: each file keeps its own
// variables, and no file assigns a top-level variable of another. State that
// more than one screen changes belongs to the flow (flow.js), which hands it
// out only through its operations.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'ui');

// The parts in the order the window joins them (ui/CMakeLists.txt).
function appParts() {
  const cmake = fs.readFileSync(path.join(ui, 'CMakeLists.txt'), 'utf8');
  const list = /set\(QOR_APP_PARTS([^)]*)\)/.exec(cmake)[1];
  return list.split(/\s+/).filter((w) => w.endsWith('.js'));
}

// The code without its comments and the insides of its strings and templates.
function codeOf(text) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    const two = text.slice(i, i + 2);
    if (two === '//') {
      while (i < text.length && text[i] !== '\n') i += 1;
    } else if (two === '/*') {
      i = text.indexOf('*/', i + 2) + 2;
    } else if (text[i] === "'" || text[i] === '"' || text[i] === '`') {
      const quote = text[i];
      i += 1;
      while (i < text.length && text[i] !== quote) i += text[i] === '\\' ? 2 : 1;
      i += 1;
      out += quote + quote;
    } else if (text[i] === '/' && /[=(,:;!&|?{}\n]\s*$/.test(out)) {
      // A regular expression literal.
      i += 1;
      while (i < text.length && text[i] !== '/') i += text[i] === '\\' ? 2 : text[i] === '[' ? text.indexOf(']', i) - i + 1 : 1;
      i += 1;
      out += '/x/';
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

// The names a file declares with let or var outside any block.
function topLevelVariables(code) {
  const names = [];
  let depth = 0;
  const re = /[{}]|\b(?:let|var)\s+([A-Za-z_$][\w$]*)/g;
  for (let m; (m = re.exec(code)); ) {
    if (m[0] === '{') depth += 1;
    else if (m[0] === '}') depth -= 1;
    else if (depth === 0) names.push(m[1]);
  }
  return names;
}

const escape = (name) => name.replace(/\$/g, '\\$');

function assignsTo(code, name) {
  const n = escape(name);
  const local = new RegExp(`\\b(?:let|const|var)\\s+${n}\\b|[(,]\\s*${n}\\s*[,)=]`);
  if (local.test(code)) return false;
  return new RegExp(`(?<![.\\w$])${n}\\s*(?:[-+*/%]?=(?!=)|\\+\\+|--)|(?:\\+\\+|--)${n}\\b`).test(code);
}

const files = appParts().map((name) => ({ name, code: codeOf(fs.readFileSync(path.join(ui, 'app', name), 'utf8')) }));

test('the joined parts are the files of ui/app, the flow early', () => {
  const onDisk = fs.readdirSync(path.join(ui, 'app')).filter((n) => n.endsWith('.js')).sort();
  assert.deepEqual([...files.map((f) => f.name)].sort(), onDisk);
  const order = files.map((f) => f.name);
  assert.ok(order.indexOf('flow.js') < order.indexOf('frame.js'), 'the flow comes before every screen');
});

test('no file assigns a top-level variable of another file', () => {
  const owners = new Map();
  for (const f of files) for (const name of topLevelVariables(f.code)) owners.set(name, f.name);
  const foreign = [];
  for (const f of files) {
    for (const [name, owner] of owners) {
      if (owner !== f.name && assignsTo(f.code, name)) foreign.push(`${f.name} assigns ${name} of ${owner}`);
    }
  }
  assert.deepEqual(foreign, []);
});

test("the shell's interface and the popup have their real names", () => {
  const all = files.map((f) => f.code).join('\n');
  assert.match(all, /\bconst bridge = window\.__QOR__/);
  assert.doesNotMatch(all, /(?<![.\w$])T(?:\.|\s*&&|\s*\?)/, 'no stand-in name for the bridge');
  const page = fs.readFileSync(path.join(ui, 'index.html'), 'utf8') + fs.readFileSync(path.join(ui, 'style.css'), 'utf8');
  assert.doesNotMatch(page, /soon/);
});
