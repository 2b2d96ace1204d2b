#include "check/folders.h"

#include <sys/stat.h>

#include <vector>

namespace qor::check {

namespace fs = std::filesystem;

FolderTotals folder_totals(const fs::path& folder) {
    FolderTotals totals;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return totals;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        fs::path current = std::move(stack.back());
        stack.pop_back();
        fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::error_code entry_ec;
            auto status = entry.symlink_status(entry_ec);
            if (entry_ec) continue;
            if (fs::is_directory(status)) {
                stack.push_back(entry.path());
                continue;
            }
            struct stat info {};
            if (lstat(entry.path().c_str(), &info) != 0) continue;
            totals.bytes += static_cast<std::uint64_t>(info.st_size);
            totals.files += 1;
        }
    }
    return totals;
}

}  // namespace qor::check
