// The work this process runs on named paths: a download or an install
// claims the name it works under for as long as it runs, so that a second
// one of the same is refused and a clean-up leaves its work alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qor::platform {

namespace fs = std::filesystem;

// Holds <folder>/<name> for its life, however the work ends.
class WorkClaim {
public:
    // Claims <folder>/<name> (the folder's links resolved); while another
    // claim holds it, answers that claim's `refusal`.
    static Result<WorkClaim> take(const fs::path& folder, std::string_view name, std::string_view refusal);
    WorkClaim(WorkClaim&& other) noexcept;
    WorkClaim& operator=(WorkClaim&&) = delete;
    ~WorkClaim();

private:
    explicit WorkClaim(std::string key) : key_(std::move(key)) {}
    std::optional<std::string> key_;
};

// Whether a claim holds <folder>/<name> now.
bool work_claimed(const fs::path& folder, std::string_view name);

}  // namespace qor::platform
