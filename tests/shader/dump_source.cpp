// Writes the shader text exactly as the program carries it, so that the
// proof compiles what ships rather than the file it was made from.
#include <cstdio>

#include "render/picture_hlsl.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.hlsl\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(picture_hlsl.data(), 1, picture_hlsl.size(), f) != picture_hlsl.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
