// Writes zirpel-cli(1) for this build: make_man_page OUT. The page comes
// from the tables the program's own help comes from (cli/help.h), its
// version from the project's.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/help.h"
#include "zirpel_version.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_man_page OUT\n");
        return 2;
    }
    const std::string page = zirpel::cli::man_page(ZIRPEL_VERSION_STRING);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_man_page: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
