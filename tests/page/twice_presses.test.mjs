// Nothing a player does twice runs twice: quick presses (two clicks, a double
// click, Enter twice or three times) on Play, on the report's buttons (its
// error popup too) and on the update popup's Later, in the real window with
// the stand-in game (QOR_FAKE_GAME).
// The table is twice.mjs.
import { test } from 'node:test';

import { casesOf } from './twice.mjs';

for (const c of casesOf(['on Play', 'bug report dialog', 'the save fails', "popup's Later"])) test(...c);
