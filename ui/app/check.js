// Check: the quick checks of the chosen files, one row per finding.

const PLACEHOLDERS = {
  files: ['Base game', 'Update', 'Keys', 'DLC', 'Version'],
  folders: ['ExeFS', 'RomFS', 'DLC', 'Version'],
};

const FOUND_ROWS = [
  { label: 'Game files', state: 'ok', detail: 'From your last build, the exact size of 2.2.0' },
  { label: 'Version', state: 'ok', detail: "Checked exactly while building (the game code's hash)" },
];

let checkRun = 0;
// Rows marked bad in the last check: Continue waits until there are none.
let checkBad = 0;

function setContinue(bad) {
  checkBad = bad;
  setPrimary($('continue'), 'Continue', bad > 0 ? bad + ' to fix' : '');
}

function checkAnswer() {
  if (flow.usingFound()) return Promise.resolve(FOUND_ROWS);
  return ask('check_game', { req: { mode: flow.mode, paths: flow.chosen[flow.mode] } }).then(
    (rows) => (Array.isArray(rows) ? rows : []),
    (e) => [{ label: 'Check', state: 'bad', detail: errorText(e) }],
  );
}

function asText(v) {
  return v === undefined || v === null ? '' : String(v);
}

async function runCheck() {
  const run = ++checkRun;
  const labels = PLACEHOLDERS[flow.mode === 'folders' ? 'folders' : 'files'];
  $('results').replaceChildren(...labels.map((l) => resultRow('wait', l, 'Checking…')));
  $('check-title').textContent = 'Checking your files…';
  $('check-lead').textContent = 'A few seconds. Nothing is changed.';
  $('check-note').textContent = '';
  setContinue(1);
  const rows = await checkAnswer();
  if (run !== checkRun) return;
  $('results').replaceChildren(...rows.map((r) => resultRow(asText(r && r.state), asText(r && r.label), asText(r && r.detail))));
  const bad = rows.filter((r) => r && r.state === 'bad').length;
  $('check-title').textContent = bad ? 'Something needs fixing' : 'All set';
  $('check-lead').textContent = bad ? 'Go back and fix the rows marked with a cross.' : 'Your files are ready to build.';
  $('check-note').textContent = bad ? '' : 'Takes about 10–15 minutes.';
  setContinue(bad);
}

function setUpCheck() {
  $('continue').addEventListener('click', () => {
    if (checkBad !== 0) return;
    flow.setOptionsFromPlay(false);
    show('options');
    loadOptions();
  });
  setContinue(1);
}
