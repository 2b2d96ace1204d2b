// Whole-file writes that never leave a half-written file behind, and whole-
// file reads, for the files the launcher rewrites (launcher.json, play.json,
// releases.json, config.toml, game.ini, settings.ini).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::state {

// Replaces `path` with `bytes`: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one, so a failed or
// interrupted write leaves the old file as it was. The folder must exist.
// The error is the operating system's text ("<message> (os error <n>)").
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Writes all of `bytes` to the open file, retrying short and interrupted
// writes; the error is the operating system's text.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// The file's bytes; the error is the operating system's text.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// The file's text when it can be read whole and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace qor::state
