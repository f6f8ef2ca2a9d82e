// The floor for copyrecords: a plain copy of subor1.txt to another file with
// read and write calls of one block size (256 unless given), which is all the
// system calls copyrecords is allowed to make and no work per record.
//
//   copyfloor [BLOCK [FROM [TO]]]     defaults: 256 subor1.txt floor.txt

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const long block = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 256;
    const char* from = argc > 2 ? argv[2] : "subor1.txt";
    const char* to = argc > 3 ? argv[3] : "floor.txt";
    if (block <= 0) {
        std::fprintf(stderr, "copyfloor: bad block size\n");
        return 2;
    }
    const int in = ::open(from, O_RDONLY);
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        std::perror("copyfloor: open");
        return 1;
    }
    std::vector<char> buf(static_cast<std::size_t>(block));
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            std::perror("copyfloor: read");
            return 1;
        }
        if (n == 0)
            break;
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) {
            std::perror("copyfloor: write");
            return 1;
        }
    }
    ::close(in);
    ::close(out);
    return 0;
}
