// The soak's input generator and output checker, one program so that both
// walk the same sequence of records from the same seed:
//
//   soak_stream generate SEED BYTES   writes at least BYTES of input to stdout
//   soak_stream check SEED BYTES      reads subor2.txt from stdin and compares
//                                     it, streaming, with the expected output
//
// Every line is a record in one of the number forms the reading rules accept
// (signs, leading zeros, $ x X 0x % & prefixes, bit patterns), with blanks
// and empty lines in front, other bytes after the token, and LF, CR LF or a
// lone CR as its end. No byte 26 and no blank-only tail, so each line gives
// exactly one record and the expected value is known when it is generated.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

// A blank that is no line end and no byte 26.
char Blank(Rng& r) {
    static const char blanks[] = {' ', ' ', ' ', '\t', '\t', 0, 1, 8, 11, 12, 27, 31, 32};
    return blanks[r.Below(sizeof blanks)];
}

// Any byte that does not end a line (LF, CR) or the input (26).
char Junk(Rng& r) {
    for (;;) {
        char c = static_cast<char>(r.Below(256));
        if (c != '\n' && c != '\r' && c != 26)
            return c;
    }
}

void Digits(std::string& out, std::uint32_t v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[40];
    int n = 0;
    do {
        buf[n++] = digits[v % base];
        v /= base;
    } while (v != 0);
    while (n > 0)
        out += buf[--n];
}

// One input line and the value it must give.
void NextLine(Rng& r, std::string& line, std::int32_t& value) {
    line.clear();
    // Empty lines and blanks in front are skipped.
    if (r.Below(8) == 0)
        line += r.Below(2) ? "\r\n" : "\n";
    for (unsigned i = r.Below(4); i > 0; --i)
        line += Blank(r);
    std::uint64_t bits = r.Next();
    unsigned form = r.Below(10);
    if (form < 6) {
        // Decimal over the whole range, small values more often.
        std::int64_t v = static_cast<std::int32_t>(bits);
        if (form < 3)
            v %= 1000;
        value = static_cast<std::int32_t>(v);
        std::uint32_t magnitude = static_cast<std::uint32_t>(v < 0 ? -v : v);
        if (v < 0)
            line += '-';
        else if (r.Below(4) == 0)
            line += '+';
        for (unsigned i = r.Below(3) == 0 ? r.Below(20) : 0; i > 0; --i)
            line += '0';
        Digits(line, magnitude, 10, true);
    } else {
        // A 32-bit pattern in base 16, 2 or 8, perhaps negated.
        std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        if (r.Below(2))
            pattern >>= r.Below(32);
        bool minus = r.Below(5) == 0;
        value = static_cast<std::int32_t>(minus ? 0u - pattern : pattern);
        if (minus)
            line += '-';
        unsigned base = form == 9 ? 2 : form == 8 ? 8 : 16;
        if (base == 16) {
            static const char* const prefixes[] = {"$", "x", "X", "0x", "0X"};
            line += prefixes[r.Below(5)];
        } else {
            line += base == 2 ? '%' : '&';
        }
        Digits(line, pattern, base, r.Below(2) != 0);
    }
    // Whatever follows the token on its line is skipped unread.
    if (r.Below(4) == 0) {
        line += Blank(r);
        for (unsigned i = r.Below(12); i > 0; --i)
            line += Junk(r);
    }
    static const char* const ends[] = {"\r\n", "\r\n", "\n", "\r"};
    line += ends[r.Below(4)];
}

int Generate(std::uint64_t seed, std::uint64_t bytes) {
    Rng r{seed};
    std::string line;
    std::int32_t value;
    std::uint64_t written = 0;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    while (written < bytes) {
        NextLine(r, line, value);
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
            return 1;
        written += line.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Compares stdin with the expected text, chunk by chunk as it is produced.
struct Comparer {
    std::uint64_t offset = 0;
    char buf[1 << 16];
    std::size_t have = 0, at = 0;
    bool Match(const std::string& expected) {
        for (char c : expected) {
            if (at == have) {
                have = std::fread(buf, 1, sizeof buf, stdin);
                at = 0;
                if (have == 0) {
                    std::fprintf(stderr, "subor2.txt ends early, at byte %llu\n",
                                 static_cast<unsigned long long>(offset));
                    return false;
                }
            }
            if (buf[at] != c) {
                std::fprintf(stderr, "subor2.txt differs at byte %llu\n",
                             static_cast<unsigned long long>(offset));
                return false;
            }
            ++at;
            ++offset;
        }
        return true;
    }
    bool AtEnd() { return at == have && std::fread(buf, 1, 1, stdin) == 0; }
};

int Check(std::uint64_t seed, std::uint64_t bytes) {
    Rng r{seed};
    std::string line;
    std::int32_t value;
    std::uint64_t consumed = 0;
    std::uint32_t records = 0;
    static Comparer cmp;
    while (consumed < bytes) {
        NextLine(r, line, value);
        consumed += line.size();
        if (!cmp.Match(std::to_string(value) + "\r\n"))
            return 1;
        ++records;
    }
    std::string summary =
        "Pocet zaznamov: " + std::to_string(static_cast<std::int32_t>(records)) + "\r\n";
    if (!cmp.Match(summary))
        return 1;
    if (!cmp.AtEnd()) {
        std::fprintf(stderr, "subor2.txt goes on after the summary line\n");
        return 1;
    }
    std::printf("records %u input bytes %llu output bytes %llu\n", records,
                static_cast<unsigned long long>(consumed),
                static_cast<unsigned long long>(cmp.offset));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s generate|check SEED BYTES\n", argv[0]);
        return 2;
    }
    std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10);
    if (std::strcmp(argv[1], "generate") == 0)
        return Generate(seed, bytes);
    if (std::strcmp(argv[1], "check") == 0)
        return Check(seed, bytes);
    return 2;
}
