// The command line as the program sees it, for the option and start-up tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"

namespace afx {

// Parses "brinefall ARGS..." into *o (reset first); the argument strings live
// on for the rest of the test program, as they do in a real run.
inline int parse(std::vector<std::string> args, AppOptions* o) {
    static std::vector<std::vector<std::string>> keep;
    keep.push_back(std::move(args));
    std::vector<char*> argv{const_cast<char*>("brinefall")};
    for (auto& a : keep.back()) argv.push_back(a.data());
    argv.push_back(nullptr);
    *o = AppOptions{};
    return options_parse(int(argv.size()) - 1, argv.data(), o);
}

}  // namespace afx
