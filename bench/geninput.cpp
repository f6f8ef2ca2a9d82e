// Writes benchmark inputs for copyrecords, the same bytes on every run: each
// kind has its own fixed seed, and only the raw bits of the generator are used
// (the standard distributions differ between libraries).
//
//   geninput int32 COUNT FILE   random signed 32-bit integers, CR LF
//   geninput small COUNT FILE   numbers 0 to 999, LF
//   geninput mix COUNT FILE     every number form the reader accepts, mixed
//                               line ends, blanks and empty lines, no errors

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t SeedInt32 = 1;
constexpr std::uint32_t SeedSmall = 2;
constexpr std::uint32_t SeedMix = 3;

class Output {
  public:
    explicit Output(std::FILE* f) : f_(f) {}
    ~Output() { flush(); }
    void put(std::string_view s) {
        if (used_ + s.size() > sizeof buf_)
            flush();
        std::memcpy(buf_ + used_, s.data(), s.size());
        used_ += s.size();
    }
    void put(std::int64_t v) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        put(std::string_view(tmp, static_cast<std::size_t>(r.ptr - tmp)));
    }
    void flush() {
        if (used_ != 0 && std::fwrite(buf_, 1, used_, f_) != used_) {
            std::perror("geninput: write");
            std::exit(1);
        }
        used_ = 0;
    }

  private:
    std::FILE* f_;
    std::size_t used_ = 0;
    char buf_[1 << 16];
};

std::string Digits(std::uint64_t v, unsigned base, bool upper) {
    char tmp[72];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v, static_cast<int>(base));
    std::string s(tmp, r.ptr);
    if (upper)
        for (char& c : s)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void Int32(Output& out, std::uint64_t count) {
    std::mt19937 gen(SeedInt32);
    for (std::uint64_t k = 0; k < count; ++k) {
        out.put(static_cast<std::int32_t>(gen()));
        out.put("\r\n");
    }
}

void Small(Output& out, std::uint64_t count) {
    std::mt19937 gen(SeedSmall);
    for (std::uint64_t k = 0; k < count; ++k) {
        out.put(static_cast<std::int64_t>(gen() % 1000));
        out.put("\n");
    }
}

// One record per pass; every form stays a valid 32-bit token, so the run
// never stops early.
void Mix(Output& out, std::uint64_t count) {
    std::mt19937 gen(SeedMix);
    static constexpr std::string_view Ends[] = {"\r\n", "\n", "\r"};
    static constexpr std::string_view Lead[] = {"", "", "", " ", "\t", "  \t", "\r\n", "\n\n"};
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint32_t r = gen();
        const std::uint32_t bits = gen();
        out.put(Lead[r & 7]);
        switch ((r >> 3) % 12) {
        case 0: // plain decimal
        case 1:
        case 2:
            out.put(static_cast<std::int32_t>(bits));
            break;
        case 3: // explicit plus, leading zeros
            out.put("+");
            out.put(std::string(1 + (r >> 8) % 4, '0'));
            out.put(static_cast<std::int64_t>(bits >> 1));
            break;
        case 4: // the extremes
            out.put((r >> 8) & 1 ? "2147483647" : "-2147483648");
            break;
        case 5: // zero in its forms
            out.put((r >> 8) & 1 ? "-0" : "000");
            break;
        case 6:
            out.put("$");
            out.put(Digits(bits, 16, (r >> 8) & 1));
            break;
        case 7:
            out.put((r >> 8) & 1 ? "0x" : "0X");
            out.put(Digits(bits, 16, false));
            break;
        case 8:
            out.put((r >> 8) & 1 ? "x" : "X");
            out.put(Digits(bits & 0xFFFF, 16, true));
            break;
        case 9:
            out.put("%");
            out.put(Digits(bits & 0xFFFFF, 2, false));
            break;
        case 10:
            out.put("&");
            out.put(Digits(bits, 8, false));
            break;
        default: // more on the line, skipped unread
            out.put(static_cast<std::int64_t>(bits % 100000));
            out.put(" 12abc rest");
            break;
        }
        if ((r >> 12) & 1)
            out.put("  ");
        out.put(Ends[(r >> 13) % 3]);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: geninput int32|small|mix COUNT FILE\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) {
        std::perror(argv[3]);
        return 1;
    }
    {
        Output out(f);
        if (kind == "int32")
            Int32(out, count);
        else if (kind == "small")
            Small(out, count);
        else if (kind == "mix")
            Mix(out, count);
        else {
            std::fprintf(stderr, "geninput: unknown kind %s\n", argv[1]);
            return 2;
        }
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
