// The bug report dialog: three pages that end in a report zip saved by the back
// end and, when the player asks, GitHub's issue form filled in.

const REPORT_KINDS = [
  'Graphics',
  'Slow or stutters',
  'Sound',
  'Controls',
  'Game got stuck',
  'Game closed',
  'Build or launcher',
  'Other',
];
const REPORT_OFTENS = ['Every time', 'Sometimes', 'Once'];
const BUILD_KIND = 'Build or launcher';

const report = { page: 1, kind: '', often: '', crash: null, zip: '', sent: false };

// One pill per word; a click chooses it, or clears the choice when it was chosen.
function reportPicks(group, list, key) {
  const box = $(group);
  const buttons = list.map((word) => {
    const pick = document.createElement('button');
    pick.type = 'button';
    pick.className = 'pick';
    pick.textContent = word;
    pick.addEventListener('click', () => {
      report[key] = report[key] === word ? '' : word;
      for (const b of buttons) b.setAttribute('aria-pressed', b.textContent === report[key] ? 'true' : 'false');
      if (key === 'kind') $('report-build').checked = report.kind === BUILD_KIND;
    });
    pick.setAttribute('aria-pressed', report[key] === word ? 'true' : 'false');
    return pick;
  });
  box.replaceChildren(...buttons);
}

function reportForm() {
  const crashed = report.crash;
  return {
    kind: report.kind,
    often: report.often,
    text: $('report-text').value.trim(),
    log: $('report-log').checked,
    save: $('report-save').checked,
    buildLog: $('report-build').checked,
    crashLog: crashed && typeof crashed.log === 'string' && crashed.log !== '' ? crashed.log : null,
    crashCode: crashed && typeof crashed.code === 'number' ? crashed.code : null,
  };
}

const REPORT_PAGES = {
  1: { title: 'Report a bug', back: 'Cancel', alt: null, go: 'Next' },
  2: { title: 'Report a bug', back: 'Back', alt: 'Save only', go: 'Send to GitHub' },
  3: { title: 'Report saved', back: 'Show the zip', alt: 'Open GitHub', go: 'Done' },
};

function reportPage(n) {
  if (report.page !== n) {
    viewChanged();
    meaningChanged($('report-back'), $('report-alt'), $('report-go'));
  }
  report.page = n;
  const words = REPORT_PAGES[n];
  for (const i of [1, 2, 3]) $('report-p' + i).hidden = i !== n;
  $('report-title').firstChild.textContent = words.title;
  $('report-step').textContent = n < 3 ? n + ' of 2' : '';
  $('report-back').textContent = words.back;
  $('report-alt').hidden = words.alt === null;
  $('report-alt').textContent = n === 3 && report.sent ? 'Open GitHub again' : words.alt || '';
  $('report-go').textContent = words.go;
  $('report-gap1').hidden = n === 3;
  $('report-gap3').hidden = n !== 3;
}

function reportInstall() {
  return flow.inst ? flow.inst.install : '';
}

function reportSaves() {
  return flow.inst && typeof flow.inst.saves === 'string' ? flow.inst.saves : 'install';
}

// The zip's name as the player finds it: in the install's reports folder.
function reportZipName(zip) {
  const name = String(zip).split(/[\\/]/).pop();
  return 'reports\\' + name;
}

async function reportSave(send) {
  try {
    report.zip = await ask('save_report', {
      install: reportInstall(),
      saves: reportSaves(),
      form: reportForm(),
      send,
    });
  } catch (e) {
    $('report-dlg').close();
    popup('Something went wrong', errorText(e));
    return;
  }
  report.sent = send;
  $('report-zip').textContent = reportZipName(report.zip);
  $('report-sent').textContent = send
    ? 'GitHub opened in your browser with your answers filled in.'
    : 'Open GitHub to post it, or share the zip another way.';
  reportPage(3);
  $('report-go').focus();
}

function openReport(crashed) {
  if (!flow.inst || $('report-dlg').open) return;
  report.kind = crashed ? 'Game closed' : '';
  report.often = '';
  report.zip = '';
  report.crash = crashed || null;
  report.sent = false;
  $('report-text').value = '';
  $('report-log').checked = true;
  $('report-save').checked = true;
  $('report-build').checked = false;
  $('report-log-label').textContent = crashed ? "This play's log and settings" : 'Game log and settings';
  reportPicks('report-kinds', REPORT_KINDS, 'kind');
  reportPicks('report-oftens', REPORT_OFTENS, 'often');
  reportPage(1);
  openModal($('report-dlg'));
  $('report-text').focus();
}

function openReports() {
  const inst = flow.inst;
  if (!inst) return;
  ask('open_folder', { install: inst.install, which: 'reports', saves: inst.saves }).catch((e) =>
    console.warn('open_folder: ' + errorText(e)),
  );
}

function reportBack() {
  if (flow.busy('report save')) return;
  if (report.page === 1) $('report-dlg').close();
  else if (report.page === 2) reportPage(1);
  else ask('show_report', { install: reportInstall(), zip: report.zip }).catch((e) => popup('Something went wrong', errorText(e)));
}

// Saving runs once at a time: a second press while the zip is written is ignored.
function saveReportOnce(send) {
  return runBusy($(send ? 'report-go' : 'report-alt'), 'report save', () => reportSave(send));
}

function reportAlt() {
  if (flow.busy('report save')) return;
  if (report.page === 2) {
    saveReportOnce(false);
    return;
  }
  ask('open_report_github', { install: reportInstall(), form: reportForm() }).catch((e) =>
    console.warn('open_report_github: ' + errorText(e)),
  );
  report.sent = true;
  reportPage(3);
}

function reportGo() {
  if (flow.busy('report save')) return;
  if (report.page === 1) reportPage(2);
  else if (report.page === 2) saveReportOnce(true);
  else $('report-dlg').close();
}

function setUpReport() {
  $('report-back').addEventListener('click', reportBack);
  $('report-alt').addEventListener('click', reportAlt);
  $('report-go').addEventListener('click', reportGo);
}
