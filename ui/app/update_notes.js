// Release notes in Markdown as plain blocks of text: small headings, bulleted
// lists and paragraphs. Nothing in the notes becomes markup; the page sets each
// block as text. Pure: node's tests load this file on its own.

// "**" and backticks are dropped rather than drawn.
function plainNoteText(text) {
  return text.replaceAll('**', '').replaceAll('`', '');
}

// [{kind: 'heading' | 'paragraph', text} | {kind: 'list', items}] in order.
function notesBlocks(markdown) {
  const blocks = [];
  let list = null;
  for (const raw of String(markdown ?? '').split(/\r?\n/)) {
    const line = raw.trim();
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (line === '') {
      list = null;
    } else if (item) {
      if (!list) {
        list = { kind: 'list', items: [] };
        blocks.push(list);
      }
      list.items.push(plainNoteText(item[1]));
    } else {
      list = null;
      const heading = /^#+\s+(.*)$/.exec(line);
      blocks.push(heading ? { kind: 'heading', text: plainNoteText(heading[1]) } : { kind: 'paragraph', text: plainNoteText(line) });
    }
  }
  return blocks;
}

if (typeof module === 'object' && module) {
  module.exports = { notesBlocks };
}
