// The update offers in the real window, from a release list given as the test
// feed with file:/// downloads: one offer at a time in order, "Later", a game
// download that becomes the rebuild question, a download that is not the
// listed file, and a game update installed from a zip the player has.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { builtInstall, fakeBuilder, INJECTED, sleep, tempDir, TEST_LIMIT_MS, withPage , gameZip } from './support.mjs';

const LIMIT = { timeout: TEST_LIMIT_MS, skip: process.env.QOR_FAKE_GAME ? false : 'QOR_FAKE_GAME is not set' };
const RELEASES = 'https://github.com/qor-zarore/qor-zarore-launcher/releases/';
const GAME_NOTES = `## Game code 1.3.0\n- **Sharper** shadows\n\nThanks to everyone who tested. ${INJECTED}`;

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

function feed(root, { zip, digest }) {
  const list = [
    { tag_name: 'launcher-v1.7.0', html_url: `${RELEASES}tag/launcher-v1.7.0`, body: 'A faster launcher.', assets: [] },
    { tag_name: 'v1.3.0', body: GAME_NOTES, assets: [{
      name: 'qorrecomp-game-1.3.0.zip', digest: `sha256:${digest}`, browser_download_url: `file://${zip}`,
      size: fs.statSync(zip).size }] },
  ];
  const file = path.join(root, 'feed.json');
  fs.writeFileSync(file, JSON.stringify(list));
  return file;
}

// A built install (the fake game answers version 1.2.0) beside a launcher
// whose own game code is 1.0.0, with the release list of `feedOf`.
async function withInstall(feedOf, body, more = {}) {
  const root = tempDir('qor-updates-');
  const install = path.join(root, 'QOR Zarore');
  builtInstall(install, process.env.QOR_FAKE_GAME);
  const zip = gameZip(path.join(root, 'files', 'qorrecomp-game-1.3.0.zip'), '1.3.0');
  const builder = fakeBuilder(root, {});
  const stateJson = {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: true, dlss: false, freeUp: false,
    desktop: false, startMenu: false, originalsOffered: true,
  };
  try {
    await withPage({
      stateJson, resources: builder.resources, picks: more.picks ? more.picks(zip) : undefined,
      env: { ...builder.env, QOR_UPDATE_FEED: feedOf(root, zip) },
    }, (p) => body(p, { root, install, zip }));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// The Settings card's status line, where the Settings screen is not drawn.
const withStatusLine = (p) =>
  p.run(`if (!document.getElementById('set-update-line')) {
    const line = document.createElement('p'); line.id = 'set-update-line'; document.body.appendChild(line); }`);

const offer = (p) =>
  p.run(`const d = document.getElementById('update-dlg');
    const notes = document.getElementById('update-notes-body');
    return { open: d.open, key: d.dataset.offer, title: document.getElementById('update-title').textContent,
             text: document.getElementById('update-text').textContent,
             action: document.getElementById('update-btn').textContent,
             notesShown: !document.getElementById('update-notes').hidden,
             notes: [...notes.children].map((e) => e.tagName + ':' + e.textContent),
             focused: document.activeElement && document.activeElement.id };`);

async function waitOffer(p, key) {
  return p.waitFor(async () => {
    const now = await offer(p);
    return now.open && now.key === key ? now : null;
  }, `the offer ${key}`);
}

test('the offers come one at a time in order; Later moves on; a download becomes the rebuild', LIMIT, async () => {
  await withInstall((root, zip) => feed(root, { zip, digest: sha256(zip) }), async (p, { install }) => {
    await p.waitScreen('ready');
    let o = await waitOffer(p, 'launcher 1.7.0');
    assert.equal(o.title, 'Launcher 1.7.0');
    assert.equal(o.text, 'A new launcher is out. Download QOR-Zarore-Launcher-1.7.0-x86_64.AppImage, make it executable ' +
      'and use it instead of this one; your game and saves stay.');
    assert.equal(o.action, 'Download');
    assert.equal(o.focused, 'update-btn', 'Enter takes the update');
    assert.deepEqual(o.notes, ['P:A faster launcher.']);
    assert.equal(await p.run("return document.getElementById('update-dlg').getBoundingClientRect().width"), 640);
    await p.screenshot('updates-launcher');

    await p.click('#update-later');
    o = await waitOffer(p, 'game 1.3.0');
    assert.equal(o.title, 'Game update 1.3.0');
    assert.match(o.text, /^A new version of the game is out: .+ to download, then a rebuild of about 5 minutes\.$/);
    assert.equal(o.action, 'Update');
    assert.deepEqual(o.notes, ['H4:Game code 1.3.0', 'UL:Sharper shadows', `P:Thanks to everyone who tested. ${INJECTED}`]);
    assert.equal(await p.injected(), 0, 'release notes are set as text');
    await p.screenshot('updates-game');

    await p.click('#update-btn');
    o = await waitOffer(p, 'rebuild 1.3.0');
    assert.equal(o.title, 'Game update 1.3.0 is ready');
    assert.equal(o.text, 'Rebuild the game to play it. It takes about 5 minutes; your saves stay as they are.');
    assert.equal(o.action, 'Rebuild');
    assert.deepEqual(await p.run("return ['update-later', 'update-btn'].map((id) => document.getElementById(id).disabled)"),
      [false, false]);
    assert.equal(fs.readFileSync(path.join(install, 'builder', 'game', '1.3.0', 'release.toml'), 'utf8'), 'version = "1.3.0"\n');
    await p.screenshot('updates-rebuild');

    // Everything put off: the chain ends, and the Ready screen asks nothing again in this run.
    await p.click('#update-later');
    await p.waitFor(async () => !(await offer(p)).open, 'the popup to close');
    await p.run('showUpdates({ install: flow.inst.install, version: "QOR Zarore 1.2.0" });');
    await sleep(1500);
    assert.equal((await offer(p)).open, false, 'put-off offers are not asked again');

    // A new run offers everything again: the rebuild first, then the launcher.
    await p.run('location.reload();');
    await p.waitScreen('ready');
    await waitOffer(p, 'rebuild 1.3.0');
    await p.click('#update-later');
    await waitOffer(p, 'launcher 1.7.0');
    await p.key('\uE00C'); // Escape: closes, records nothing, asks nothing next
    await p.waitFor(async () => !(await offer(p)).open, 'Escape to close the popup');
    await p.run('showUpdates({ install: flow.inst.install, version: "QOR Zarore 1.2.0" });');
    await waitOffer(p, 'launcher 1.7.0');
  });
});

test('a download that is not the listed file shows why and is offered again', LIMIT, async () => {
  await withInstall((root, zip) => feed(root, { zip, digest: 'ab'.repeat(32) }), async (p, { install }) => {
    await p.waitScreen('ready');
    await waitOffer(p, 'launcher 1.7.0');
    await p.click('#update-later');
    await waitOffer(p, 'game 1.3.0');
    await p.click('#update-btn');
    await p.waitFor(() => p.dialogOpen('popup'), 'the message popup');
    assert.equal(await p.dialogOpen('update-dlg'), false);
    assert.equal(await p.text('popup-title'), 'Game update');
    assert.equal(await p.text('popup-text'), "The download isn't the file GitHub lists for this update. Try again later.");
    assert.equal(fs.existsSync(path.join(install, 'builder', 'game', '1.3.0')), false);
    await p.screenshot('updates-mismatch');
    await p.click('#popup-ok');
    await p.run('showUpdates({ install: flow.inst.install, version: "QOR Zarore 1.2.0" });');
    await waitOffer(p, 'game 1.3.0');
  });
});

test('Check now and a game update from a zip the player has', LIMIT, async () => {
  const noOffers = (root) => {
    const file = path.join(root, 'feed.json');
    fs.writeFileSync(file, '[]');
    return file;
  };
  await withInstall(noOffers, async (p, { install }) => {
    await p.waitScreen('ready');
    await withStatusLine(p);
    await p.app.runAsync('checkNow().then(() => arguments[0]());');
    assert.equal(await p.text('set-update-line'), 'Everything is up to date');
    assert.equal(await p.dialogOpen('update-dlg'), false);

    await p.app.runAsync('gameFromFile().then(() => arguments[0]());');
    assert.equal(await p.text('set-update-line'), 'Game 1.3.0 is installed from a file');
    const o = await waitOffer(p, 'rebuild 1.3.0');
    assert.equal(o.title, 'Game update 1.3.0 is ready');
    assert.equal(fs.existsSync(path.join(install, 'builder', 'game', '1.3.0', 'release.toml')), true);
    await p.screenshot('updates-from-file');
  }, { picks: (zip) => [[zip]] });
});

test('Check now before a build with no release list: no popup, the line says GitHub was not reached', { timeout: TEST_LIMIT_MS }, async () => {
  await withPage({}, async (p) => {
    await p.startedUp();
    await p.run(`const w = document.getElementById('welcome'); if (w.open) w.close();`);
    await withStatusLine(p);
    await p.app.runAsync('checkNow().then(() => arguments[0]());');
    assert.equal(await p.text('set-update-line'), "Couldn't reach GitHub. Try again later.");
    assert.equal(await p.dialogOpen('update-dlg'), false);
  });
});
