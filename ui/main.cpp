#include "ui/framework/cwinapp.h"

int main(int argc, char** argv) {
    return afx::AfxWinMain(argc, argv);
}
