// qor-platform-call: calls one helper that opens things, in a process of its
// own, so a test can give it a desktop of its own.
//   qor-platform-call show_in_explorer PATH | shell_open TEXT | shell_open_path PATH
// Prints "ok" or "err <text>".
#include <iostream>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace qor::platform;
    if (argc != 3) {
        std::cerr << "usage: qor-platform-call show_in_explorer|shell_open|shell_open_path ARG\n";
        return 2;
    }
    const std::string helper = argv[1], arg = argv[2];
    std::expected<void, std::string> done;
    if (helper == "show_in_explorer") done = show_in_explorer(arg);
    else if (helper == "shell_open") done = shell_open(arg);
    else if (helper == "shell_open_path") done = shell_open_path(arg);
    else return 2;
    if (done) std::cout << "ok\n";
    else std::cout << "err " << done.error() << "\n";
    return done ? 0 : 1;
}
