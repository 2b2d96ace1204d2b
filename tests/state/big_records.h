// Two large, different State records, made the same way by the writer
// program and by the test that kills it.
#pragma once

#include <string>

#include "records/records.h"

namespace qor::testing {

inline State big_record(char which) {
    State state;
    state.install = std::string("/games/") + which;
    state.mode = "folders";
    state.saves = "install";
    const int count = which == 'A' ? 100000 : 150000;
    state.disabledMods.reserve(count);
    for (int i = 0; i < count; ++i)
        state.disabledMods.push_back("mod-" + std::string(1, which) + "-" + std::to_string(i));
    return state;
}

}  // namespace qor::testing
