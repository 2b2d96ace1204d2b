// A JSON value read as written: object members keep their order and their
// duplicates, so the record reader can refuse a key given twice.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qor {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // the string's value, or the number as written
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
};

// One member of an object. Named as std::pair names them; a pair itself
// cannot hold the still incomplete JsonValue.
struct JsonMember {
    std::string first;  // the key
    JsonValue second;  // the value
};

// Parses one JSON value followed only by white space.
Result<JsonValue> parse_json(std::string_view text);

// How a value is named in type errors: `null`, `boolean \`true\``,
// `integer \`5\``, `floating point \`1.5\``, `string "x"`, `sequence`, `map`.
std::string describe_json(const JsonValue& value);

// A number as an integer, when it is one that fits.
Result<std::uint64_t> json_u64(const JsonValue& value);
Result<std::int64_t> json_i64(const JsonValue& value);

}  // namespace qor
