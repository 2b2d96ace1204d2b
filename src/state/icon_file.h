// The game's icon file (qor.ico): the PNG picture inside it.
#pragma once

#include <optional>
#include <string_view>

namespace qor::state {

// The bytes of the first directory entry whose image is a PNG, read with
// 64-bit arithmetic and only where the file really has bytes: an entry whose
// offset and size reach past the end is skipped. None when no entry
// qualifies or the file is shorter than 22 bytes.
std::optional<std::string_view> first_png_in_ico(std::string_view ico);

}  // namespace qor::state
