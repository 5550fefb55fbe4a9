// make_cd_image <folder> [name]: writes the three-track test image (name.bin
// and name.cue, "disc" unless named) into the folder, for trying the CD
// window by hand with NOTEWRIGHTER_FAKE_CD=<folder>/<name>.cue.
#include "cd/tests/cd_image.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_cd_image <folder> [name]\n");
        return 2;
    }
    try {
        const auto image = nw::cd::fixtures::make_audio_cd_image(argv[1], argc == 3 ? argv[2] : "disc");
        std::printf("%s\n", image.cue.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
