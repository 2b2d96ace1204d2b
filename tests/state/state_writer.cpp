// Replaces launcher.json with one of two large records in turn, forever, so
// a test can read it or kill this program in the middle of a write. The
// texts are rendered once, so nearly all the time goes to writing. Prints
// "saved" after each write.
#include <cstdio>

#include "big_records.h"
#include "platform/files.h"
#include "state/state_file.h"

int main() {
    using namespace qor;
    const std::string texts[] = {state::state_file_text(testing::big_record('A')),
                                 state::state_file_text(testing::big_record('B'))};
    const auto path = state::state_file_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    for (unsigned i = 0;; ++i) {
        if (!platform::write_file_atomically(path, texts[i % 2])) return 1;
        std::puts("saved");
        std::fflush(stdout);
    }
}
