// Sizes of paths and the copy of a folder tree; folder_totals.cpp walks
// the trees for their sizes.
#include "platform/folder_trees.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace qor::platform {

// ---- Sizes ----

std::uint64_t path_size(const fs::path& path) {
    // Anything `is_file` does not accept, a missing path included, goes to folder_totals, which
    // answers (0, 0) when the path does not open as a folder.
    if (is_file(path)) {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        // A failed size counts as 0 rather than an error, so one unreadable path never stops a
        // sum.
        return ec ? 0 : static_cast<std::uint64_t>(size);
    }
    return folder_totals(path).bytes;
}

std::uint64_t sum_path_sizes(const std::vector<fs::path>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) total += path_size(path);
    return total;
}

std::uint64_t sum_entry_sizes(const fs::path& folder, const std::vector<std::string>& names) {
    std::uint64_t total = 0;
    for (const auto& name : names) total += path_size(folder / name);
    return total;
}

// ---- Copy ----

namespace {

enum class EntryKind { Folder, File, Other };

// What the copy does with a listing entry: a folder that is no link is
// entered, a regular file is copied, a link to one as `links` says.
EntryKind kind_of(const fs::directory_entry& entry, FileLinks links) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link to a folder is never entered;
    // entry.is_regular_file below follows the link.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return EntryKind::Other;
    if (fs::is_directory(own)) return EntryKind::Folder;
    if (fs::is_regular_file(own)) return EntryKind::File;
    if (fs::is_symlink(own) && links == FileLinks::Followed && entry.is_regular_file(ec)) return EntryKind::File;
    return EntryKind::Other;
}

std::expected<void, CopyFailure> copy_entries(const fs::path& root, const fs::path& source, const fs::path& target,
                                              FileLinks links) {
    // Failures here name the folder being copied relative to the top: root /a, source /a/b/c gives
    // "b/c"; for the root itself "." comes out, which copy_tree clears.
    auto failed = [&](const std::error_code& ec) {
        return std::unexpected(CopyFailure{os_error_text(ec.value()), source.lexically_relative(root)});
    };
    std::error_code ec;
    // Missing ancestors are made too; a folder already there is no error.
    fs::create_directories(target, ec);
    if (ec) return failed(ec);
    fs::directory_iterator it(source, ec);
    if (ec) return failed(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const fs::path copy = target / entry.path().filename();
        switch (kind_of(entry, links)) {
            case EntryKind::Folder:
                // The same root is passed down so every failure stays relative to the top source;
                // the first failure returns at once and what was copied stays.
                if (auto copied = copy_entries(root, entry.path(), copy, links); !copied) return copied;
                break;
            case EntryKind::File:
                if (auto copied = copy_file_over(entry.path(), copy); !copied)
                    return std::unexpected(CopyFailure{copied.error(), entry.path().lexically_relative(root)});
                break;
            // Pipes, devices, sockets and links not taken are passed over without a failure.
            case EntryKind::Other: break;
        }
    }
    return {};
}

}  // namespace

std::expected<void, CopyFailure> copy_tree(const fs::path& source, const fs::path& target, FileLinks links) {
    auto copied = copy_entries(source, source, target, links);
    if (!copied && copied.error().entry == ".") copied.error().entry.clear();
    return copied;
}

}  // namespace qor::platform
