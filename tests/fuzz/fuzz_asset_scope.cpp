// The asset protocol's address reading and scope test on any bytes: no
// crash, no undefined behaviour, a path read from an address starts with
// "/" and holds no NUL, and a path in the scope ends in a name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/asset_scope.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (qor::in_asset_scope(text)) require(!text.empty() && text.back() != '/' && text.back() != '\\');
    const auto path = qor::asset_path_from_address(std::string(qor::kAssetAddressPrefix) + std::string(text));
    if (path) {
        require(path->starts_with('/'));
        require(path->find('\0') == std::string::npos);
        qor::in_asset_scope(*path);
    }
    return 0;
}
