/*
 * Parses JSON text by recursive descent into JsonValue trees, names values for error messages, and
 * turns number values into 64-bit integers. Parser holds the input, one cursor `pos` that every
 * method reads from and advances past what it consumed, and the current nesting depth. Numbers are
 * kept as their written text, and object members keep source order and duplicates. parse_json
 * parses one value and then requires nothing but white space up to the end.
 */
#include "records/json_value.h"

#include <limits>

#include "platform/text.h"

namespace qor {

namespace {

struct Parser {
    std::string_view in;
    size_t pos = 0;
    int depth = 0;

    // The offset is the cursor where parsing stopped; for input "x", value() fails with "expected
    // value at offset 0".
    std::unexpected<std::string> fail(std::string_view what) const {
        return std::unexpected(std::string(what) + " at offset " + std::to_string(pos));
    }

    // Only the four JSON white space characters are skipped; anything else, such as a form feed,
    // is left for the caller to refuse.
    void skip_space() {
        while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\t' || in[pos] == '\n' || in[pos] == '\r')) ++pos;
    }

    bool take_word(std::string_view word) {
        // substr clamps at the end of the input, so a short tail like "nul" just fails the
        // comparison without reading past the end.
        if (in.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }

    Result<JsonValue> value() {
        skip_space();
        if (pos >= in.size()) return fail("EOF while parsing a value");
        char c = in[pos];
        // A default JsonValue is Null, so the "null" branch returns it untouched, and "false"
        // relies on `boolean` already being false.
        JsonValue v;
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            auto s = string();
            if (!s) return std::unexpected(s.error());
            v.kind = JsonValue::Kind::String;
            v.text = std::move(*s);
            return v;
        }
        if (take_word("null")) return v;
        if (take_word("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return v;
        }
        if (take_word("false")) {
            v.kind = JsonValue::Kind::Bool;
            return v;
        }
        // Only '-' or a digit can start a number; "+1" and ".5" fall through to "expected value".
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fail("expected value");
    }

    // Follows the JSON number grammar: an optional minus, then a single 0 or a run of digits, then
    // an optional fraction, then an optional exponent. The text is stored as written with no
    // conversion, so "-0.5e+3" stays exactly "-0.5e+3".
    Result<JsonValue> number() {
        size_t start = pos;
        if (in[pos] == '-') ++pos;
        auto digits = [&] {
            size_t from = pos;
            while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos;
            return pos - from;
        };
        // A leading 0 takes no further digits: for "01" only "0" is read, and parse_json then
        // reports trailing characters at offset 1.
        if (pos < in.size() && in[pos] == '0') ++pos;
        else if (digits() == 0) return fail("invalid number");
        if (pos < in.size() && in[pos] == '.') {
            ++pos;
            if (digits() == 0) return fail("invalid number");
        }
        if (pos < in.size() && (in[pos] == 'e' || in[pos] == 'E')) {
            ++pos;
            if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) ++pos;
            if (digits() == 0) return fail("invalid number");
        }
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        v.text = std::string(in.substr(start, pos - start));
        return v;
    }

    // Encodes one code point as 1 to 4 UTF-8 bytes; U+00E9 becomes C3 A9. string() only passes it
    // values up to 0x10FFFF that are not lone surrogates.
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        else
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
                out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }

    // Reads exactly four hex digits in either case into a value; "00e9" gives 0xE9. The cursor
    // moves past a bad digit before the failure, so the offset points just after it.
    Result<unsigned> hex4() {
        if (pos + 4 > in.size()) return fail("EOF while parsing a string");
        unsigned cp = 0;
        for (int i = 0; i < 4; ++i) {
            char h = in[pos++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= unsigned(h - 'A' + 10);
            else return fail("invalid escape");
        }
        return cp;
    }

    // Expects `pos` on the opening quote and returns the unescaped bytes. Bytes from 0x20 up are
    // copied as they stand, with no UTF-8 check.
    Result<std::string> string() {
        ++pos;  // opening quote
        std::string out;
        while (true) {
            if (pos >= in.size()) return fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(in[pos++]);
            if (c == '"') return out;
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (pos >= in.size()) return fail("EOF while parsing a string");
            char e = in[pos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::unexpected(cp.error());
                    unsigned code = *cp;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!(take_word("\\u"))) return fail("lone leading surrogate in hex escape");
                        auto low = hex4();
                        if (!low) return std::unexpected(low.error());
                        if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return fail("unexpected end of hex escape");
                    }
                    append_utf8(out, code);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
    }

    Result<JsonValue> array() {
        // The limit counts arrays and objects together, so the 129th nested opening bracket fails
        // before any further recursion.
        if (++depth > 128) return fail("recursion limit exceeded");
        ++pos;
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        skip_space();
        // The empty case is handled before the loop, so "[]" is accepted while "[,]" and "[1,]"
        // fail in value() with "expected value".
        if (pos < in.size() && in[pos] == ']') {
            ++pos;
            --depth;
            return v;
        }
        while (true) {
            auto item = value();
            if (!item) return item;
            v.items.push_back(std::move(*item));
            skip_space();
            if (pos >= in.size()) return fail("EOF while parsing a list");
            char c = in[pos++];
            if (c == ']') break;
            if (c != ',') return fail("expected `,` or `]`");
        }
        --depth;
        return v;
    }

    // Keys go through string() just like values, and members are appended in source order. A
    // repeated key is kept so the record reader can refuse it.
    Result<JsonValue> object() {
        if (++depth > 128) return fail("recursion limit exceeded");
        ++pos;
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        skip_space();
        if (pos < in.size() && in[pos] == '}') {
            ++pos;
            --depth;
            return v;
        }
        while (true) {
            skip_space();
            if (pos >= in.size()) return fail("EOF while parsing an object");
            if (in[pos] != '"') return fail("key must be a string");
            auto key = string();
            if (!key) return std::unexpected(key.error());
            skip_space();
            if (pos >= in.size() || in[pos] != ':') return fail("expected `:`");
            ++pos;
            auto item = value();
            if (!item) return item;
            v.members.push_back(JsonMember{std::move(*key), std::move(*item)});
            skip_space();
            if (pos >= in.size()) return fail("EOF while parsing an object");
            char c = in[pos++];
            if (c == '}') break;
            if (c != ',') return fail("expected `,` or `}`");
        }
        --depth;
        return v;
    }
};

// Valid only on text that number() accepted: no '.', 'e' or 'E' means an integer, so "-0" counts
// as an integer and "1e2" does not.
bool is_integer_text(const std::string& text) { return text.find_first_of(".eE") == std::string::npos; }

}  // namespace

Result<JsonValue> parse_json(std::string_view text) {
    Parser parser{text};
    auto v = parser.value();
    if (!v) return v;
    parser.skip_space();
    // Everything after the value except white space is refused: "1 2" fails with "trailing
    // characters at offset 2". Empty text fails earlier in value() with "EOF while parsing a value
    // at offset 0".
    if (parser.pos != text.size()) return parser.fail("trailing characters");
    return v;
}

std::string describe_json(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
        case JsonValue::Kind::Number:
            return (is_integer_text(value.text) ? "integer `" : "floating point `") +
                   platform::quote_prefix(value.text) + "`";
        case JsonValue::Kind::String: return "string \"" + platform::quote_prefix(value.text) + "\"";
        case JsonValue::Kind::Array: return "sequence";
        case JsonValue::Kind::Object: return "map";
    }
    // Reached only for a kind value outside the six enumerators.
    return "value";
}

namespace {

// `type` names the number's type in the messages ("u64", "i64").
template <class Number>
Result<Number> json_integer(const JsonValue& value, std::string_view type) {
    // There are two kinds of error: a non-number, or a number written with a fraction or exponent,
    // gives a type error, so 1.0 yields "invalid type: floating point `1.0`, expected u64". When
    // platform::read_number yields nothing for the text, the result is a value error instead.
    if (value.kind != JsonValue::Kind::Number || !is_integer_text(value.text))
        return std::unexpected("invalid type: " + describe_json(value) + ", expected " + std::string(type));
    auto number = platform::read_number<Number>(value.text);
    if (!number)
        return std::unexpected("invalid value: integer `" + platform::quote_prefix(value.text) + "`, expected " +
                               std::string(type));
    return *number;
}

}  // namespace

Result<std::uint64_t> json_u64(const JsonValue& value) { return json_integer<std::uint64_t>(value, "u64"); }

Result<std::int64_t> json_i64(const JsonValue& value) { return json_integer<std::int64_t>(value, "i64"); }

}  // namespace qor
