// The one result type of the launcher: a value, or the error as text (the
// sentence a player reads, or the short fragment a caller builds one from).
#pragma once

#include <expected>
#include <string>

namespace qor {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace qor
