/*
 * Keeps a process-wide table of claimed path keys, each with the refusal text a later claim of the
 * same key gets, behind one mutex. take inserts a key only if absent, a held WorkClaim's
 * destructor erases it, and work_claimed only looks.
 */
#include "platform/work_claims.h"

#include <map>
#include <mutex>
#include <utility>

namespace qor::platform {

namespace {

// The claimed paths, each with the answer another claim of it gets.
struct Claims {
    std::mutex lock;
    std::map<std::string, std::string> refusals;
};

Claims& claims() {
    static Claims all;
    return all;
}

// When the folder cannot be made canonical (for instance it does not exist yet), the key uses the
// folder as given, so two spellings of such a folder give two keys.
std::string claim_key(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    return ((ec ? folder : real) / name).string();
}

}  // namespace

Result<WorkClaim> WorkClaim::take(const fs::path& folder, std::string_view name, std::string_view refusal) {
    std::string key = claim_key(folder, name);
    std::lock_guard guard(claims().lock);
    // try_emplace leaves an existing entry as it is, so a second claim is answered with the first
    // claim's refusal, not its own.
    auto [held, fresh] = claims().refusals.try_emplace(key, refusal);
    if (!fresh) return std::unexpected(held->second);
    return WorkClaim(std::move(key));
}

// Emptying the moved-from key keeps its destructor from erasing the claim the new object now
// holds.
WorkClaim::WorkClaim(WorkClaim&& other) noexcept : key_(std::exchange(other.key_, std::nullopt)) {}

WorkClaim::~WorkClaim() {
    if (!key_) return;
    std::lock_guard guard(claims().lock);
    claims().refusals.erase(*key_);
}

bool work_claimed(const fs::path& folder, std::string_view name) {
    const std::string key = claim_key(folder, name);
    std::lock_guard guard(claims().lock);
    return claims().refusals.contains(key);
}

}  // namespace qor::platform
