// Loads a pure file of the page (ui/app/) the way node runs it, without a window.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export const pagePart = (name) => require(`../../../ui/app/${name}`);
