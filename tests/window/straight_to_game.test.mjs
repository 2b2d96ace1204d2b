// The setup hook: the window stays hidden when start-up goes straight into
// the game, and shows as usual when the built game is missing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { sleep, startLauncher } from '../harness/launcher.mjs';

const fakeGame = process.env.QOR_FAKE_GAME;

function stateFor(install) {
  return {
    install, mode: 'folders', paths: {}, saves: 'install', fsr: false, dlss: false,
    freeUp: false, desktop: false, startMenu: false, straightToGame: true,
  };
}

// An install whose game runs a while when the page starts it.
function makeInstall(withGame) {
  const install = fs.mkdtempSync(path.join(os.tmpdir(), 'qor-straight-'));
  if (withGame) {
    const game = path.join(install, 'work', 'build', 'qor.exe');
    fs.mkdirSync(path.dirname(game), { recursive: true });
    fs.copyFileSync(fakeGame, game);
    fs.chmodSync(game, 0o755);
    fs.writeFileSync(path.join(path.dirname(game), 'fake_game.conf'), 'seconds=20\n');
  }
  return install;
}

const cases = [
  { name: 'straight to game with the built game: hidden', withGame: true, visibility: 'hidden' },
  { name: 'straight to game without the built game: shown', withGame: false, visibility: 'visible' },
];

for (const c of cases) {
  test(c.name, { skip: c.withGame && !fakeGame ? 'QOR_FAKE_GAME is not set' : false }, async () => {
    const install = makeInstall(c.withGame);
    const app = await startLauncher({ stateJson: stateFor(install) });
    try {
      // The window shows at start-up or not at all: look twice.
      assert.equal(await app.visibility(), c.visibility);
      await sleep(1000);
      assert.equal(await app.visibility(), c.visibility);
    } finally {
      await app.stop();
      fs.rmSync(install, { recursive: true, force: true });
    }
  });
}
