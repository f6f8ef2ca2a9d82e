// The copy a user would write with C stdio: fscanf and fprintf of each
// number through 256-byte buffers (setvbuf), CR LF after each, then the
// summary line appended after a second open. It knows only what %d reads, so
// it serves the int32 and small inputs alone.
//
//   stdio_peer [FROM [TO]]     defaults: subor1.txt peer.txt

#include <cstdio>

namespace {

char InBuf[256];
char OutBuf[256];

} // namespace

int main(int argc, char** argv) {
    const char* from = argc > 1 ? argv[1] : "subor1.txt";
    const char* to = argc > 2 ? argv[2] : "peer.txt";
    std::FILE* in = std::fopen(from, "rb");
    std::FILE* out = std::fopen(to, "wb");
    if (!in || !out) {
        std::perror("stdio_peer: fopen");
        return 1;
    }
    std::setvbuf(in, InBuf, _IOFBF, sizeof InBuf);
    std::setvbuf(out, OutBuf, _IOFBF, sizeof OutBuf);
    long count = 0;
    int value;
    while (std::fscanf(in, "%d", &value) == 1) {
        std::fprintf(out, "%d\r\n", value);
        ++count;
    }
    std::fclose(in);
    if (std::fclose(out) != 0) {
        std::perror("stdio_peer: fclose");
        return 1;
    }
    out = std::fopen(to, "ab");
    if (!out) {
        std::perror("stdio_peer: fopen");
        return 1;
    }
    std::setvbuf(out, OutBuf, _IOFBF, sizeof OutBuf);
    std::fprintf(out, "Pocet zaznamov: %ld\r\n", count);
    return std::fclose(out) == 0 ? 0 : 1;
}
