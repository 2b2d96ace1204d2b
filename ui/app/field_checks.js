// Checks of the Game files form. Pure: node's tests load this file on its own.

// The required fields without a chosen path.
function missingIn(fields, paths) {
  return fields.filter((f) => f.required && !(paths && paths[f.id]));
}

// One sentence asking for every missing field.
function chooseSentence(missing) {
  return 'Choose the ' + missing.map((f) => f.label.toLowerCase()).join(' and the ') + '.';
}

if (typeof module === 'object' && module) module.exports = { missingIn, chooseSentence };
