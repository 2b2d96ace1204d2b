/*
 * Converts JsonValue nodes into the typed values that record fields hold, and each reader checks
 * the value's kind before taking it. Errors follow the forms "invalid type: ..., expected ..." and
 * "invalid value: ...". Each optional reader takes null as an empty optional and otherwise defers
 * to its plain reader, wrapping the result through some(). read_text refuses NUL characters, while
 * read_free_text takes any string.
 */
#include "records/record_reader.h"

#include "platform/text.h"

namespace qor {

namespace {

std::unexpected<std::string> wrong_type(const JsonValue& v, std::string_view expected) {
    return std::unexpected("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

bool is_null(const JsonValue& v) { return v.kind == JsonValue::Kind::Null; }

// Lifts a Result<T> into a Result<std::optional<T>>, keeping the error as it is.
template <class T>
Result<std::optional<T>> some(Result<T> read) {
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
}

}  // namespace

Result<std::string> read_free_text(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::String) return wrong_type(v, "a string");
    return v.text;
}

Result<std::optional<std::string>> read_optional_free_text(const JsonValue& v) {
    if (is_null(v)) return std::optional<std::string>{};
    return some(read_free_text(v));
}

Result<std::string> read_text(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::String) return wrong_type(v, "a string");
    // Texts become paths and names, and the system ends those at a NUL: the
    // path would quietly name another file.
    if (v.text.find('\0') != std::string::npos) {
        std::string shown = v.text;
        // Each NUL is replaced by the two characters backslash and zero, so "a\0b" is shown as
        // a\0b. The replacement holds no NUL, so the loop ends.
        for (size_t at; (at = shown.find('\0')) != std::string::npos;) shown.replace(at, 1, "\\0");
        return std::unexpected("invalid value: string \"" + platform::quote_prefix(shown) +
                               "\", expected a string without NUL characters");
    }
    return v.text;
}

Result<std::optional<std::string>> read_optional_text(const JsonValue& v) {
    if (is_null(v)) return std::optional<std::string>{};
    return some(read_text(v));
}

Result<bool> read_bool(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::Bool) return wrong_type(v, "a boolean");
    return v.boolean;
}

Result<std::optional<bool>> read_optional_bool(const JsonValue& v) {
    if (is_null(v)) return std::optional<bool>{};
    return some(read_bool(v));
}

Result<std::uint64_t> read_u64(const JsonValue& v) { return json_u64(v); }

Result<std::optional<std::uint64_t>> read_optional_u64(const JsonValue& v) {
    if (is_null(v)) return std::optional<std::uint64_t>{};
    return some(json_u64(v));
}

Result<std::optional<std::int32_t>> read_optional_i32(const JsonValue& v) {
    if (is_null(v)) return std::optional<std::int32_t>{};
    // This kind check comes first, so 1.5 is reported as "invalid type: floating point `1.5`,
    // expected i32" rather than as a value error.
    if (v.kind != JsonValue::Kind::Number || v.text.find_first_of(".eE") != std::string::npos)
        return wrong_type(v, "i32");
    auto n = json_i64(v);
    // A failed i64 read and a value outside the int32 range give the same message; 3000000000
    // fails with "expected i32".
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::unexpected("invalid value: integer `" + platform::quote_prefix(v.text) + "`, expected i32");
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*n));
}

Result<std::map<std::string, std::string>> read_text_map(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::Object) return wrong_type(v, "a map");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : v.members) {
        auto text = read_text(value);
        if (!text) return std::unexpected(text.error());
        // Keys are taken without a NUL check, and when an object repeats a key the later value
        // overwrites the earlier one in the map.
        out[key] = std::move(*text);
    }
    return out;
}

Result<std::vector<std::string>> read_text_list(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::Array) return wrong_type(v, "a sequence");
    std::vector<std::string> out;
    // Items keep their order, and the first item that is not a valid text ends the read with that
    // item's error.
    for (const auto& item : v.items) {
        auto text = read_text(item);
        if (!text) return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

Result<std::optional<std::vector<std::string>>> read_optional_text_list(const JsonValue& v) {
    if (is_null(v)) return std::optional<std::vector<std::string>>{};
    return some(read_text_list(v));
}

}  // namespace qor
