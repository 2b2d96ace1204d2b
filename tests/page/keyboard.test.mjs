// The built screens as a keyboard user and a player with long paths meet them:
// focus after a pick and after a screen change, the contrast of the warning
// mark and the placeholders, visible focus rings, and the end of a long path.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import webdriver from 'selenium-webdriver';

import { tempDir, TEST_LIMIT_MS, withPage } from './support.mjs';

const { Key } = webdriver;

// WCAG's contrast ratio of two sRGB colours given as [r, g, b] in 0..255.
function contrast(a, b) {
  const lum = ([r, g, bl]) => {
    const lin = (c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// In the page: a colour as the canvas paints it, [r, g, b, a], after laying it
// over `under` when it is see-through.
const RGBA = `
  const rgba = (colour, under) => {
    const c = document.createElement('canvas').getContext('2d');
    c.fillStyle = under || '#fff';
    c.fillRect(0, 0, 1, 1);
    c.fillStyle = colour;
    c.fillRect(0, 0, 1, 1);
    return [...c.getImageData(0, 0, 1, 1).data];
  };
  const token = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();`;

const activeId = (p) => p.run('const e = document.activeElement; return e ? (e.id || e.tagName) : null;');

test('focus stays on the control used, and goes to the new screen\'s heading', { timeout: TEST_LIMIT_MS }, async () => {
  const root = tempDir('qor-keys-');
  const chosen = path.join(root, 'Tamberlin 4++ [BASE].nsp');
  await withPage({ picks: [[chosen]] }, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();`);
    await p.run("document.getElementById('start').focus();");
    await p.key(Key.ENTER);
    await p.waitScreen('files');
    assert.equal(await p.run('return document.activeElement.tagName + ":" + document.activeElement.textContent'),
      'H1:Where is your game?', 'a screen change moves the focus to its heading');

    await p.run("document.getElementById('browse-base').focus();");
    await p.key(Key.ENTER);
    await p.waitFor(async () => (await p.value('f-base')) === chosen, 'the picked file');
    assert.equal(await activeId(p), 'browse-base', 'the rows drawn again keep the focus on Browse');
    await p.key(Key.TAB);
    assert.equal(await activeId(p), 'f-update', 'the next Tab goes on from there, to the next row');

    await p.run("show('options'); loadOptions();");
    await p.waitFor(() => p.run("return !!document.getElementById('opt-fsr')"), 'the switches');
    await p.run("document.getElementById('opt-fsr').focus();");
    const before = await p.run("return document.getElementById('opt-fsr').getAttribute('aria-checked')");
    await p.key(Key.SPACE);
    assert.notEqual(await p.run("return document.getElementById('opt-fsr').getAttribute('aria-checked')"), before);
    assert.equal(await activeId(p), 'opt-fsr', 'a switch keeps the focus once flipped');
  });
});

test('the warning mark and the placeholders are readable', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    const colours = await p.run(`${RGBA}
      const row = resultRow('warn', 'Keys', 'a warning');
      document.getElementById('results').replaceChildren(row);
      show('check');
      const mark = getComputedStyle(row.querySelector('.mark'));
      show('files');
      const input = document.getElementById('f-base');
      const field = getComputedStyle(input);
      // The view gives no computed style of ::placeholder: take the last rule
      // that styles this field's placeholder, its colour resolved beside the field.
      const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).filter((r) =>
        r.selectorText && r.selectorText.split(',').some((sel) =>
          sel.includes('::placeholder') && input.matches(sel.replace('::placeholder', '').trim() || '*')));
      const last = (prop, fallback) => rules.map((r) => r.style.getPropertyValue(prop)).filter(Boolean).pop() || fallback;
      const probe = document.createElement('span');
      probe.style.color = last('color', 'darkgray');
      input.parentElement.appendChild(probe);
      const holder = { color: getComputedStyle(probe).color, opacity: last('opacity', '1') };
      probe.remove();
      const bg = rgba(field.backgroundColor);
      const seen = rgba(holder.color, 'rgb(' + bg.slice(0, 3).join(' ') + ')');
      const faded = Number(holder.opacity);
      return { markInk: rgba(mark.color), markBg: rgba(mark.backgroundColor),
               holder: seen.map((c, i) => i < 3 ? Math.round(c * faded + bg[i] * (1 - faded)) : 255), holderBg: bg,
               rules: rules.length };`);
    const mark = contrast(colours.markInk, colours.markBg);
    assert.ok(mark >= 3, `the warning mark: ${mark.toFixed(2)}:1`);
    assert.ok(colours.rules > 0, 'the page styles its placeholders');
    const holder = contrast(colours.holder, colours.holderBg);
    assert.ok(holder >= 4.5, `the placeholders: ${holder.toFixed(2)}:1`);
  });
});

test('the focus ring shows on the top bar and on a chosen mode card', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close(); show('files');`);
    // A key press is keyboard use: the ring shows from then on.
    await p.key(Key.SHIFT);
    const ring = (id) => p.run(`${RGBA}
      const el = document.getElementById(arguments[0]) || document.querySelector(arguments[0]);
      el.focus();
      const s = getComputedStyle(el);
      const spread = /0px 0px 0px ([\\d.]+)px/.exec(s.boxShadow);
      return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), offset: parseFloat(s.outlineOffset),
               colour: rgba(s.outlineColor), shadow: spread ? Number(spread[1]) : 0,
               barBtn: rgba(token('--bar-btn')), deep: rgba(token('--violet-deep')), page: rgba(token('--lilac-0')),
               select: rgba(token('--select')) };`, id);

    for (const id of ['help-btn', 'github', 'win-close']) {
      const r = await ring(id);
      assert.equal(r.style, 'solid', id);
      for (const [under, colour] of [['the bar button', r.barBtn], ['the title bar', r.deep]]) {
        const c = contrast(r.colour, colour);
        assert.ok(c >= 3, `${id}: ring against ${under}: ${c.toFixed(2)}:1`);
      }
    }

    const r = await ring('.mode[aria-checked="true"]');
    assert.equal(r.style, 'solid');
    assert.ok(r.offset - r.shadow >= 2, `a gap between the chosen outline and the ring: ${r.offset - r.shadow}px`);
    const c = contrast(r.colour, r.page);
    assert.ok(c >= 3, `the ring against the page: ${c.toFixed(2)}:1`);
    await p.screenshot('keyboard-mode-ring');
    await p.run("document.getElementById('help-btn').focus();");
    await p.screenshot('keyboard-bar-ring');
  });
});

test('a long path in a read-only field shows its end', { timeout: TEST_LIMIT_MS }, async () => {
  const long = 'D:\\Games\\' + 'A very long folder name\\'.repeat(8) + 'Tamberlin 4++ [BASE].nsp';
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();
      chosen.files.base = arguments[0]; options.install = arguments[0]; renderFields(); show('files');`, long);
    const ends = (id) => p.run(`const i = document.getElementById(arguments[0]);
      return { overflows: i.scrollWidth > i.clientWidth, end: i.scrollLeft + i.clientWidth >= i.scrollWidth - 1,
               // The view paints a scrolled field that ends in an ellipsis as empty.
               painted: getComputedStyle(i).textOverflow !== 'ellipsis' };`, id);
    assert.deepEqual(await ends('f-base'), { overflows: true, end: true, painted: true }, 'the file name shows');
    await p.screenshot('keyboard-long-path');
    await p.run("show('options'); loadOptions();");
    assert.deepEqual(await ends('install-dir'), { overflows: true, end: true, painted: true }, 'the install folder\'s end shows');
  });
});
