// The bug report dialog and the list of reports.

function openReport() {}

function openReports() {}
