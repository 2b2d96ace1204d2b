'use strict';
// The page's main script. Screens follow in sections.
