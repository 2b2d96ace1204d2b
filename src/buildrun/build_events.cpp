// Written by hand beside nlohmann for speed: through nlohmann objects,
// qor-build-bench's million-line flood reached the page at 0.46-0.58 of
// cat's line rate (goal 0.50), through this writer at 0.73-1.21 (8 shared
// cores, four runs each). The text is nlohmann's compact text.
#include "buildrun/build_events.h"

#include "platform/text.h"

namespace qor::buildrun {

namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The unsigned cast makes bytes from 0x80 up count as plain, so UTF-8 sequences pass
        // through raw and only control bytes, the quote and the backslash are escaped.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    // Flushes the run after the last escaped byte; for text with nothing to escape, this is the
    // whole text in one append.
    out.append(text.substr(plain_from));
    out.push_back('"');
}

// Text that is not UTF-8 goes out with its bad bytes replaced.
void append_string(std::string& out, std::string_view text) {
    if (platform::is_utf8(text)) append_escaped(out, text);
    else append_escaped(out, platform::valid_utf8(text));
}

// One flat JSON object, key by key.
class ObjectText {
public:
    ObjectText& text(std::string_view key, std::string_view value) {
        start(key);
        append_string(out_, value);
        return *this;
    }
    ObjectText& number(std::string_view key, std::uint64_t value) {
        start(key);
        out_ += std::to_string(value);
        return *this;
    }
    ObjectText& flag(std::string_view key, bool value) {
        start(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    // Closes the object and moves the text out rather than copying it, so each ObjectText serves a
    // single payload.
    std::string done() { return std::move(out_.append("}")); }

private:
    // The first key opens the object with '{' and each later key is preceded by ',', so keys come
    // out in call order.
    void start(std::string_view key) {
        out_.push_back(out_.empty() ? '{' : ',');
        append_escaped(out_, key);
        out_.push_back(':');
    }
    std::string out_;
};

// The event names are built once and shared by every emit below.
const std::string kStepEvent = "build-step", kProgressEvent = "build-progress", kFileEvent = "build-file",
                  kDoneEvent = "build-done", kLogEvent = "build-log";

}  // namespace

// Two extra bytes are reserved for the quotes; escapes or replaced bytes may still make the buffer
// grow.
std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

// Example: a BuildStep of "dlc" and "start" gives {"id":"dlc","state":"start"}.
std::string payload_json(const BuildStep& step) {
    return ObjectText().text("id", step.id).text("state", step.state).done();
}

std::string payload_json(const BuildProgress& progress) {
    return ObjectText()
        .text("step", progress.step)
        .number("done", progress.done)
        .number("total", progress.total)
        .text("what", progress.what)
        .done();
}

std::string payload_json(const BuildFile& file) {
    return ObjectText()
        .text("kind", file.kind)
        .text("key", file.key)
        .number("seconds", file.seconds)
        .text("name", file.name)
        .number("n", file.n)
        .done();
}

// An empty message still goes out, as "message":"".
std::string payload_json(const BuildDone& done) {
    return ObjectText().flag("ok", done.ok).text("message", done.message).done();
}

void emit_step(EventSink& events, const BuildStep& step) { events.emit(kStepEvent, payload_json(step)); }
void emit_progress(EventSink& events, const BuildProgress& progress) {
    events.emit(kProgressEvent, payload_json(progress));
}
void emit_file(EventSink& events, const BuildFile& file) { events.emit(kFileEvent, payload_json(file)); }
void emit_done(EventSink& events, const BuildDone& done) { events.emit(kDoneEvent, payload_json(done)); }
// Unlike the other events, a log line's payload is a bare JSON string, not an object.
void emit_log(EventSink& events, std::string_view text) { events.emit(kLogEvent, json_string(text)); }

}  // namespace qor::buildrun
