// The JSON reader and the record readers on any bytes: no crash, no
// undefined behaviour, and whatever reads writes back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"
#include "records/records.h"

namespace {

using namespace qor;

void require(bool holds) {
    if (!holds) std::abort();
}

template <class Record>
void round_trip(const Record& record, Result<Record> (*reader)(const JsonValue&)) {
    const std::string compact = compact_json(to_json(record));
    for (const std::string& text : {compact, pretty_json(to_json(record))}) {
        auto value = parse_json(text);
        require(value.has_value());
        auto again = reader(*value);
        require(again.has_value());
        require(compact_json(to_json(*again)) == compact);
    }
}

template <class Record>
void read_only(const JsonValue& value, Result<Record> (*reader)(const JsonValue&)) {
    auto read = reader(value);
    if (!read) require(!read.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parse_json(text);
    if (!value) return 0;
    (void)describe_json(*value);
    // Both real sources, the page and launcher.json, hand over UTF-8 only.
    const bool utf8 = platform::is_utf8(text);
    auto state = read_state_json(*value);
    if (state && utf8) round_trip(*state, read_state_json);
    auto played = read_played_json(*value);
    if (played && utf8) round_trip(*played, read_played_json);
    read_only(*value, read_plan_json);
    read_only(*value, read_request_json);
    read_only(*value, read_report_form_json);
    for (const auto& item : value->items) read_only(item, read_state_json);
    return 0;
}
