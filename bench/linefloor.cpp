// The floor for passing over a line program: every operation of every
// program in a .debug_line section passed over in turn by a table of their
// lengths, with no bounds checks and nothing followed but where the next
// operation begins. Each operation's length decides where the next one
// starts, so this runs at the speed of that chain, whatever the decoder.
//
//   linefloor FILE OFFSET SIZE [ROUNDS]   OFFSET, SIZE: of .debug_line, hex
//
// Prints the operations and bytes passed and the best time per operation.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Program {
    const std::uint8_t* begin;
    const std::uint8_t* end;
    std::uint8_t length[256]; // of each opcode without LEB128 operands; 0: extended
    std::uint8_t lebs[256];   // its LEB128 operands
};

std::uint64_t Unsigned(const std::uint8_t* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// The programs of the section, from their headers.
std::vector<Program> Programs(const std::uint8_t* p, const std::uint8_t* end) {
    std::vector<Program> out;
    while (end - p > 16) {
        std::uint64_t length = Unsigned(p, 4);
        unsigned offsetSize = 4;
        p += 4;
        if (length == 0xffffffffu) {
            length = Unsigned(p, 8);
            offsetSize = 8;
            p += 8;
        }
        if (length > static_cast<std::uint64_t>(end - p))
            break;
        const std::uint8_t* unitEnd = p + length;
        const unsigned version = static_cast<unsigned>(Unsigned(p, 2));
        const std::uint8_t* q = p + 2 + (version >= 5 ? 2 : 0);
        const std::uint64_t headerLength = Unsigned(q, offsetSize);
        q += offsetSize;
        const std::uint8_t* programStart = q + headerLength;
        q += version >= 4 ? 5 : 4; // minimum length, maximum ops, default_is_stmt, line base, range
        const unsigned base = *q++;
        Program prog{programStart, unitEnd, {}, {}};
        for (unsigned op = 0; op < 256; ++op) {
            prog.length[op] = op >= base ? 1 : op == 0 ? 0 : op == 9 ? 3 : 1;
            prog.lebs[op] = op != 0 && op < base && op != 9 ? q[op - 1] : 0;
        }
        if (programStart <= unitEnd && base != 0)
            out.push_back(prog);
        p = unitEnd;
    }
    return out;
}

std::uint64_t PassOver(const Program& prog, std::uint64_t& bytes) {
    std::uint64_t ops = 0;
    const std::uint8_t* q = prog.begin;
    while (q < prog.end) {
        const std::uint8_t op = *q;
        ++ops;
        if (prog.length[op] == 0) { // extended: a LEB128 length and its bytes
            std::uint64_t n = 0;
            unsigned shift = 0;
            ++q;
            while (*q & 0x80)
                n |= std::uint64_t{*q++ & 0x7fu} << (shift += 7, shift - 7);
            n |= std::uint64_t{*q++} << shift;
            q += n;
            continue;
        }
        q += prog.length[op];
        for (unsigned i = prog.lebs[op]; i != 0; --i) {
            while (*q & 0x80)
                ++q;
            ++q;
        }
    }
    bytes += static_cast<std::uint64_t>(prog.end - prog.begin);
    return ops;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: linefloor FILE OFFSET SIZE [ROUNDS]\n");
        return 2;
    }
    const long offset = std::strtol(argv[2], nullptr, 16);
    const long size = std::strtol(argv[3], nullptr, 16);
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
    std::FILE* f = std::fopen(argv[1], "rb");
    // Room past the end: a damaged last operation may reach beyond it.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size) + 4096);
    if (!f || size <= 0 || std::fseek(f, offset, SEEK_SET) != 0 ||
        std::fread(data.data(), 1, static_cast<std::size_t>(size), f) !=
            static_cast<std::size_t>(size)) {
        std::fprintf(stderr, "linefloor: cannot read the section\n");
        return 1;
    }
    const std::vector<Program> programs = Programs(data.data(), data.data() + size);
    double best = 1e300;
    std::uint64_t ops = 0, bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        ops = bytes = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (const Program& p : programs)
            ops += PassOver(p, bytes);
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::printf("%zu programs, %llu operations in %llu bytes: %.2f ns per operation (best of %d)\n",
                programs.size(), static_cast<unsigned long long>(ops),
                static_cast<unsigned long long>(bytes), best / static_cast<double>(ops), rounds);
    return 0;
}
