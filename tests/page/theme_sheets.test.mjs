// The ten theme sheets as files: each names itself, holds one :root block and
// sets exactly its tokens with the colours the launcher shows in the Look menu.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');

// Every token a sheet sets, apart from a sheet's own differences.
const USUAL = [
  '--lilac-0', '--lilac-1', '--lilac-2', '--lilac-3', '--violet', '--violet-deep', '--violet-soft', '--select',
  '--select-ink', '--ink', '--ink-2', '--gold', '--gold-deep', '--gold-hi', '--gold-press', '--cream', '--white',
  '--ok', '--ok-bg', '--danger', '--danger-hi', '--danger-press', '--bar', '--bar-btn', '--bar-btn-hover',
  '--bar-hover', '--bar-ink', '--dot', '--track', '--ink-soft', '--ink-art', '--ink-welcome', '--shadow-text',
  '--play', '--play-hi', '--play-press', '--play-ink',
];
const NEVER_THEMED = ['--state-ok', '--state-ok-bg', '--state-warn', '--state-warn-bg', '--state-bad', '--state-bad-bg',
  '--warn-icon', '--warn-ink'];

const SHEETS = [
  { id: 'quillet', name: 'Quillet', gold: '#f3c4d8', deep: '#4e2876' },
  { id: 'belvane', name: 'Belvane', gold: '#e8b923', deep: '#e8b923', add: { '--gold-ink': '#2e2a14' } },
  { id: 'nocturo', name: 'Nocturo', gold: '#f5cf6a', deep: '#443a62' },
  { id: 'tovala', name: 'Tovala', gold: '#f4c542', deep: '#d9462a',
    add: { '--gold-ink': '#2a1410', '--play-ink': '#2a1410' }, drop: ['--play', '--play-hi', '--play-press'] },
  { id: 'drumlet', name: 'Drumlet', gold: '#f0d27a', deep: '#5a3d1c' },
  { id: 'pellimo', name: 'Pellimo', gold: '#e8d9a8', deep: '#2c5f8a' },
  { id: 'garrow', name: 'Garrow', gold: '#d9c6a0', deep: '#5b3a2e' },
  { id: 'fennick', name: 'Fennick', gold: '#f9c9da', deep: '#b8336f' },
  { id: 'brindle', name: 'Brindle', gold: '#f7d56a', deep: '#2f6f9a' },
  { id: 'oskari', name: 'Oskari', gold: '#d5dce8', deep: '#1c1f26', drop: ['--select-ink'] },
];

const HEX = /^#[0-9a-f]{6}$/;
const RGB_ALPHA = /^rgb\((\d{1,3}) (\d{1,3}) (\d{1,3}) \/ (0?\.\d+)\)$/;

function declarations(block) {
  const found = new Map();
  for (const [, name, value] of block.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)) {
    assert.ok(!found.has(name), `${name} is set twice`);
    found.set(name, value.trim());
  }
  return found;
}

function readSheet(id) {
  const text = fs.readFileSync(path.join(ui, 'themes', `${id}.css`), 'utf8');
  const lines = text.split('\n');
  const rest = text.slice(text.indexOf('\n') + 1).trim();
  const rootAt = rest.indexOf(':root {');
  return { firstLine: lines[0], preamble: rest.slice(0, rootAt).trim(), root: rest.slice(rootAt), tokens: declarations(rest) };
}

function builtInTokens() {
  const css = fs.readFileSync(path.join(ui, 'style.css'), 'utf8');
  const root = /:root\s*\{([^}]*)\}/.exec(css);
  assert.ok(root, 'style.css has a :root block');
  return declarations(root[1].replace(/\/\*[\s\S]*?\*\//g, ''));
}

test('the folder holds exactly the ten sheets', () => {
  const files = fs.readdirSync(path.join(ui, 'themes')).sort();
  assert.deepEqual(files, SHEETS.map((s) => `${s.id}.css`).sort());
});

test('each sheet names itself, describes its colours and sets its tokens', () => {
  const builtIn = builtInTokens();
  for (const sheet of SHEETS) {
    const { firstLine, preamble, root, tokens } = readSheet(sheet.id);
    const where = `${sheet.id}.css`;
    assert.equal(firstLine, `/* name: ${sheet.name} */`, where);
    assert.match(preamble, /^\/\* .+ \*\/$/s, `${where}: a comment on its colours before the :root block`);
    assert.match(root, /^:root \{[^{}]*\}$/, `${where}: one :root block and nothing after it`);

    const expected = new Set([...USUAL.filter((t) => !(sheet.drop || []).includes(t)), ...Object.keys(sheet.add || {})]);
    assert.deepEqual([...tokens.keys()].sort(), [...expected].sort(), `${where}: the tokens it sets`);
    assert.equal(tokens.get('--gold'), sheet.gold, `${where}: --gold`);
    assert.equal(tokens.get('--violet-deep'), sheet.deep, `${where}: --violet-deep`);
    for (const [name, value] of Object.entries(sheet.add || {})) assert.equal(tokens.get(name), value, `${where}: ${name}`);

    for (const [name, value] of tokens) {
      assert.ok(builtIn.has(name), `${where}: ${name} is a token of the page`);
      assert.ok(!NEVER_THEMED.includes(name), `${where}: ${name} is never themed`);
      if (name === '--select-ink') assert.equal(value, 'var(--ink)', `${where}: ${name}`);
      else if (name === '--bar' || name === '--shadow-text') assert.match(value, RGB_ALPHA, `${where}: ${name}`);
      else assert.match(value, HEX, `${where}: ${name}`);
    }
    const barAlpha = Number(RGB_ALPHA.exec(tokens.get('--bar'))[4]);
    assert.ok(barAlpha >= 0.92 && barAlpha <= 0.94, `${where}: --bar alpha ${barAlpha}`);
  }
});

test('the built-in look defines every token, the never-themed ones included', () => {
  const builtIn = builtInTokens();
  for (const name of [...USUAL, '--gold-ink', ...NEVER_THEMED, '--font-display', '--font-text']) {
    assert.ok(builtIn.has(name), `style.css :root sets ${name}`);
  }
});
