// Nothing a player does twice runs twice, on the setup's screens, the originals
// offer and the bug report (QOR_FAKE_GAME): the table is twice.mjs.
import { test } from 'node:test';

import { casesOf } from './twice.mjs';

for (const c of casesOf(["Check's Continue", 'originals', "report's", 'Change'])) test(...c);
