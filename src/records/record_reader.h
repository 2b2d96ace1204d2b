// Reading records from JSON by one set of rules: keys match exactly, unknown
// keys are skipped, a key given twice is refused, the first missing required
// key (in record order) is named, missing optional keys keep their defaults,
// null only where a field is optional, and the array form by position.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/json_value.h"

namespace qor {

// A text that may name a file or a thing: one holding a NUL is refused.
Result<std::string> read_text(const JsonValue& v);
Result<std::optional<std::string>> read_optional_text(const JsonValue& v);
// Prose the player or a log wrote, taken as it is.
Result<std::string> read_free_text(const JsonValue& v);
Result<std::optional<std::string>> read_optional_free_text(const JsonValue& v);
Result<bool> read_bool(const JsonValue& v);
Result<std::optional<bool>> read_optional_bool(const JsonValue& v);
Result<std::uint64_t> read_u64(const JsonValue& v);
Result<std::optional<std::uint64_t>> read_optional_u64(const JsonValue& v);
Result<std::optional<std::int32_t>> read_optional_i32(const JsonValue& v);
Result<std::map<std::string, std::string>> read_text_map(const JsonValue& v);
Result<std::vector<std::string>> read_text_list(const JsonValue& v);
Result<std::optional<std::vector<std::string>>> read_optional_text_list(const JsonValue& v);

template <class Record>
struct Field {
    std::string_view key;
    bool required;
    std::function<Result<void>(Record&, const JsonValue&)> read;
};

// A field read into a member with one of the readers above.
template <class Record, class T>
Field<Record> field(std::string_view key, bool required, T Record::*member, Result<T> (*reader)(const JsonValue&)) {
    return Field<Record>{key, required, [member, reader](Record& record, const JsonValue& v) -> Result<void> {
                             auto got = reader(v);
                             if (!got) return std::unexpected(got.error());
                             record.*member = std::move(*got);
                             return {};
                         }};
}

// Reads `Record` (starting from its defaults) by the rules above; `name`
// is the record's name in messages ("State").
template <class Record>
Result<Record> read_record(const JsonValue& v, std::string_view name, const std::vector<Field<Record>>& fields) {
    Record record{};
    const std::string expected = "struct " + std::string(name);
    if (v.kind == JsonValue::Kind::Array) {
        if (v.items.size() > fields.size())
            return std::unexpected("invalid length " + std::to_string(v.items.size()) +
                                   ", expected fewer elements in array");
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= v.items.size()) {
                if (fields[i].required)
                    return std::unexpected("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                                           std::to_string(fields.size()) + " elements");
                continue;
            }
            if (auto ok = fields[i].read(record, v.items[i]); !ok) return std::unexpected(ok.error());
        }
        return record;
    }
    if (v.kind != JsonValue::Kind::Object)
        return std::unexpected("invalid type: " + describe_json(v) + ", expected " + expected);
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.members) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            if (seen[i]) return std::unexpected("duplicate field `" + key + "`");
            seen[i] = true;
            if (auto ok = fields[i].read(record, value); !ok) return std::unexpected(ok.error());
            break;
        }
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
    return record;
}

}  // namespace qor
