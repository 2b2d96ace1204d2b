// Nothing a player does twice runs twice, in the update popup: a game download
// and a rebuild (QOR_FAKE_GAME). The table is twice.mjs.
import { test } from 'node:test';

import { casesOf } from './twice.mjs';

for (const c of casesOf(['game download', "popup's Rebuild"])) test(...c);
