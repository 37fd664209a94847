#include "ui/command_line.h"

int main(int argc, char** argv) {
    return zirpel::ui::run_program(argc, argv);
}
