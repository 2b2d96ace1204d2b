#include "platform/paths.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"

namespace qor::platform {

namespace {

// Components of a path for prefix tests: empty and "." components left out.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part.native());
    }
    return parts;
}

bool begins_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

fs::path canonical_or_given(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

// The path made absolute as the system takes it, its letters untouched.
std::optional<fs::path> made_absolute(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    return absolute;
}

// The path made absolute with its links kept, "." left out and each ".."
// taken from the place reached before it, never from its letters.
std::optional<fs::path> as_written(const fs::path& path) {
    const auto absolute = made_absolute(path);
    if (!absolute) return std::nullopt;
    fs::path written = absolute->root_path();
    for (const auto& part : absolute->relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            written /= part;
            continue;
        }
        const auto reached = reached_place(written);
        if (!reached) return std::nullopt;
        written = reached->parent_path();
    }
    return written;
}

bool lies_within(const std::optional<fs::path>& inner, const std::optional<fs::path>& outer) {
    return inner && outer && path_begins_with(*inner, *outer);
}

}  // namespace

bool is_file(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    return fs::exists(status) && !fs::is_directory(status);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

fs::path without_trailing_separators(fs::path path) {
    while (!path.empty() && path.filename().empty() && path != path.root_path()) path = path.parent_path();
    return path;
}

std::optional<fs::path> parent_of(const fs::path& path) {
    fs::path p = without_trailing_separators(path);
    if (p.empty() || p == p.root_path()) return std::nullopt;
    return p.parent_path();
}

bool path_begins_with(const fs::path& path, const fs::path& prefix) {
    return begins_with(components(path), components(prefix));
}

std::optional<fs::path> reached_place(const fs::path& path) {
    const auto absolute = made_absolute(path);
    if (!absolute) return std::nullopt;
    // Resolved before anything is folded: the system reads "l/.." past the link.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(*absolute, ec);
    if (ec || resolved.empty()) return std::nullopt;
    return without_trailing_separators(resolved);
}

bool path_lies_within(const fs::path& inner, const fs::path& outer) {
    if (inner.empty() || outer.empty()) return false;
    const auto inner_reached = reached_place(inner);
    const auto outer_reached = reached_place(outer);
    // The system may still reach a place it can't resolve (by a short
    // spelling of a path too long to resolve whole): it may be anywhere.
    if (!inner_reached || !outer_reached) return true;
    return lies_within(as_written(inner), as_written(outer)) || path_begins_with(*inner_reached, *outer_reached);
}

bool paths_nested(const fs::path& a, const fs::path& b) {
    const fs::path ca = canonical_or_given(a);
    if (!parent_of(ca)) return true;
    if (b.native().empty()) return false;
    const fs::path cb = canonical_or_given(b);
    const auto pa = components(ca), pb = components(cb);
    return begins_with(pa, pb) || begins_with(pb, pa);
}

bool is_visible_dir(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.path().filename().native().starts_with('.');
}

bool is_user_file(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty()) return false;
    const std::string lower = ascii_lower(name);
    return !lower.starts_with('.') && lower != "thumbs.db" && lower != "desktop.ini";
}

}  // namespace qor::platform
