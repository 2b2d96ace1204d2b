// White space as the launcher's readers of versions, protocol numbers and
// config lines see it: every Unicode White_Space character, not only ASCII.
#pragma once

#include <string_view>
#include <vector>

namespace qor::build {

// The text without white space at both ends, or at its start only.
std::string_view trim_space(std::string_view text);
std::string_view trim_space_start(std::string_view text);

// The words of the text, split at runs of white space; no empty words.
std::vector<std::string_view> split_space(std::string_view text);

}  // namespace qor::build
