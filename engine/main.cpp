// The conversion engine program.
#include "driver.h"

int main(int argc, char** argv) {
    return nw::engine::engine_main(argc, argv);
}
