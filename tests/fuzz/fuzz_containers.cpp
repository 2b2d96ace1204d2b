// The container reader and the ticket, metadata and name readers on any
// bytes: no crash, no undefined behaviour, no read past what a limit allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/container.h"
#include "check/title_ids.h"

namespace {

using namespace qor::check;

void require(bool holds) {
    if (!holds) std::abort();
}

// The file the readers open by path: the input itself, or (by its first
// byte) the rest of it behind a card header at either image start, so the
// card's partitions are reached without the fuzzer first finding the header.
const std::string& input_path(std::string_view input) {
    static const int fd = memfd_create("container", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    require(fd >= 0 && ftruncate(fd, 0) == 0);
    std::string file;
    int layout = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
    if (layout == 0) {
        file = input;
    } else {
        std::size_t start = layout == 1 ? 0 : 0x1000;
        file.assign(start + 0x200, '\0');
        file.replace(start + 0x100, 4, "HEAD");
        file[start + 0x131] = 0x02;  // root partition right after the card header, at 0x200
        file.append(input.substr(1));
    }
    require(pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = input_path(bytes);
    auto container = open_container(path);
    if (!container) {
        require(!container.error().empty());
    } else {
        require(container->entries.size() <= kMaxPartitionEntries);
        ticket_title_ids(container->entries);
        metadata_title_ids(container->entries, path);
        needed_title_keys(container->entries, path);
        for (const auto& entry : container->entries) {
            auto read = read_entry(path, entry, kMetadataLimit);
            require(!read || read->size() == entry.size);
        }
    }
    // The whole input as one ticket and one metadata entry, and as names.
    std::vector<PartitionEntry> whole = {{std::string(bytes) + ".tik", 0, size}, {"whole.cnmt.xml", 0, size}};
    ticket_title_ids(whole);
    needed_title_keys(whole, path);
    metadata_title_ids(whole, path);
    name_says(bytes, 0x0100F2C0DEBA0000);
    return 0;
}
