// Build: the build with its steps, bar, files panel and log.

function startBuild() {
  return Promise.resolve();
}
