// The user's folders as the environment names them, for the platform
// layer's own files (places.cpp, open.cpp, shortcuts.cpp); the rest of the
// launcher asks platform.h for the places it uses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qor::platform {

// An environment variable when it is set and not empty.
std::optional<std::string> env_value(const char* name);

// An XDG base folder: used only when absolute, as the XDG rules ask.
std::optional<std::filesystem::path> xdg_folder(const char* name);

// $HOME, when set and not empty.
std::optional<std::filesystem::path> home_folder();

// $XDG_DATA_HOME, else $HOME/.local/share, else empty.
std::filesystem::path user_data_home();

}  // namespace qor::platform
