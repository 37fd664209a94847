// zirpel-cli: the command-line front end of the player.
#include <cstdio>
#include <cstring>

#include "zirpel_version.h"

namespace {

void print_usage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: zirpel-cli --help | --version\n"
                 "\n"
                 "Zirpel plays Commodore 64 music (PSID files) on an emulated 6510 and\n"
                 "a software model of the 6581 SID.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zirpel-cli %s\n", ZIRPEL_VERSION_STRING);
        return 0;
    }
    print_usage(stderr);
    return 2;
}
