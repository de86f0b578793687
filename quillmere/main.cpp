// The program: "--help" and "--version" answered, else quillmere::main and its result as the
// exit status.

#include <cstdio>
#include <string>
#include <vector>

#include "quillmere/start.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (const auto text = quillmere::asked(arguments)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A failure is written to standard error there.
    return quillmere::main(arguments) ? 0 : 1;
}
