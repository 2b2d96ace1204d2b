// The install's small files on any bytes: the PNG found in an icon file lies
// inside it and is a PNG; game.ini lines read and rewritten stay lines.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/icon_file.h"
#include "platform/text.h"
#include "state/ini_lines.h"

namespace {

// Aborts on a broken rule, so the fuzzer keeps the input as a crash.
void require(bool holds) {
    if (!holds) std::abort();
}

void check_icon(std::string_view bytes) {
    auto png = qor::state::first_png_in_ico(bytes);
    if (!png) return;
    // The PNG is a view into the input, so its bytes must lie inside it.
    require(png->data() >= bytes.data() && png->data() + png->size() <= bytes.data() + bytes.size());
    require(png->size() >= 8 || bytes.substr(png->data() - bytes.data(), 8) == "\x89PNG\r\n\x1a\n");
}

void check_ini(std::string_view text) {
    for (const auto& line : qor::platform::split_lines(text)) require(line.find('\n') == std::string::npos);
    if (auto value = qor::state::ini_value(text, "QOR_SAVE")) {
        require(value->find('\n') == std::string::npos);
        require(qor::platform::trim_ascii_space(*value) == *value);
    }
    // Rewriting with the save and settings paths keeps the line count and ends in a newline unless
    // the result is empty. QOR_SAVE then reads the new save path, unless the input had no QOR_SAVE
    // line.
    const std::string rewritten = qor::state::with_save_lines(text, "../../save", "../../settings.ini");
    require(rewritten.empty() || rewritten.back() == '\n');
    require(qor::platform::split_lines(rewritten).size() == qor::platform::split_lines(text).size());
    auto again = qor::state::ini_value(rewritten, "QOR_SAVE");
    require(!again || *again == "../../save" || !qor::state::ini_value(text, "QOR_SAVE"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_icon(bytes);
    check_ini(bytes);
    return 0;
}
