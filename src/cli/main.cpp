#include <cstdio>
#include <cstring>

#include "quorvex_version.h"

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out, "Usage: quorvex-sync [--help] [--version]\n");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvex-sync %s\n", QUORVEX_VERSION_STRING);
            return 0;
        }
        std::fprintf(stderr, "quorvex-sync: unknown option %s\n", argv[i]);
        printUsage(stderr);
        return 2;
    }
    printUsage(stderr);
    return 2;
}
