// The program: quillmere::main, and its result as the exit status.

#include <cstdio>
#include <string>
#include <vector>

#include "quillmere/start.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    auto done = quillmere::main(arguments);
    if (!done) {
        std::fputs(("Error: " + done.error().to_string() + "\n").c_str(), stderr);
        return 1;
    }
    return 0;
}
