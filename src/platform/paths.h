// Tests of paths: what is there (a file, a folder), how two paths stand to
// each other (one begins with or lies inside the other), and which listing
// entries are the player's own rather than hidden or system files. Plain
// functions of their arguments and the file system.
#pragma once

#include <filesystem>
#include <optional>

namespace qor::platform {

namespace fs = std::filesystem;

// Something is there and it is not a folder (links followed).
bool is_file(const fs::path& path);
// A folder (links followed).
bool is_dir(const fs::path& path);

// The path without separators at its end (the root keeps its own).
fs::path without_trailing_separators(fs::path path);
// The folder holding the path; none for an empty path or a root.
std::optional<fs::path> parent_of(const fs::path& path);

// Whether `path` begins with `prefix`, compared component by component
// ("/a/b" begins with "/a", "/ab" does not).
bool path_begins_with(const fs::path& path, const fs::path& prefix);

// The place the system reaches through the path: made absolute, each link
// resolved where it stands, so that a ".." after a link leaves the folder
// the link leads to; what is missing at the end is added by its letters.
// None for an empty path (no place, never the working folder) or one the
// system can't follow (a link loop, a folder it may not search).
std::optional<fs::path> reached_place(const fs::path& path);

// Whether `inner` is `outer` or lies inside it, by components, compared as
// written (links kept, but a ".." taken from the place the system reaches
// before it) or with links resolved: a link can't hide it. An empty path
// lies in nothing and holds nothing; a place the system can't resolve
// lies within anything and holds anything.
bool path_lies_within(const fs::path& inner, const fs::path& outer);

// Whether one of the two paths lies inside the other, by components after
// making both canonical; a root (or empty) `a` is nested with everything,
// an empty `b` with nothing.
bool paths_nested(const fs::path& a, const fs::path& b);

// A listing entry that is a folder (links followed) not named ".*".
bool is_visible_dir(const fs::directory_entry& entry);
// A path whose file name is not ".*", "thumbs.db" or "desktop.ini" (any case).
bool is_user_file(const fs::path& path);

}  // namespace qor::platform
