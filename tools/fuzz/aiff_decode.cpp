// Runs the AIFF decoder on one file, for the AIFF fuzz driver: decodes the
// source into the target and prints the decoder's result code.
#include "decoders/aiff_decoder.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s source.aiff target.wav\n", argv[0]);
        return 2;
    }
    std::printf("%d\n", nw::decoders::decode_aiff(argv[1], argv[2]));
    return 0;
}
