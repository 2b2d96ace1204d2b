/*
 * Turns each build record into a JSON object whose keys are the record's field names, and sends an
 * event whose payload is that object flattened to compact text.
 */
#include "build/build_events.h"

namespace qor::build {

Json to_json(const BuildStep& step) { return Json{{"id", step.id}, {"state", step.state}}; }

Json to_json(const BuildProgress& progress) {
    return Json{{"step", progress.step}, {"done", progress.done}, {"total", progress.total}, {"what", progress.what}};
}

Json to_json(const BuildFile& file) {
    return Json{{"kind", file.kind}, {"key", file.key}, {"seconds", file.seconds}, {"name", file.name}, {"n", file.n}};
}

Json to_json(const BuildDone& done) { return Json{{"ok", done.ok}, {"message", done.message}}; }

// The host receives only text, never the Json value itself.
void emit_event(Host& host, const std::string& name, const Json& payload) { host.emit(name, compact_json(payload)); }

}  // namespace qor::build
