// Line-table lookups in a large program's file, each as a backtrace line
// makes it: open the file, find the sections, look up, close.
//
//   lookup_bench EXE ADDRESSES [ROUNDS]
//
// ADDRESSES holds one return address (hex) per line, in the file's own
// terms. Prints each answer once ("address<TAB>function<TAB>line<TAB>file"
// to standard output) and the time per lookup over ROUNDS rounds (default
// 5) to standard error.
#include "errors/lineinfo/lineinfo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool LookUp(const rtl::ShortString& exe, std::uint64_t address, rtl::SourcePlace& place) {
    bool ok = rtl::OpenExeFile(rtl::StabExeFile, exe) &&
              rtl::LookupExeTable(rtl::StabExeFile, address, place);
    rtl::CloseExeFile(rtl::StabExeFile);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lookup_bench EXE ADDRESSES [ROUNDS]\n");
        return 2;
    }
    const rtl::ShortString exe(argv[1]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<std::uint64_t> addresses;
    std::ifstream in(argv[2]);
    std::string word;
    while (in >> word)
        addresses.push_back(std::stoull(word, nullptr, 16));
    if (addresses.empty())
        return 2;

    std::size_t failed = 0, named = 0, lined = 0;
    for (std::uint64_t a : addresses) {
        rtl::SourcePlace place{};
        if (!LookUp(exe, a, place))
            ++failed;
        named += !place.function.empty();
        lined += place.line != 0;
        std::printf("%llx\t%.*s\t%d\t%.*s\n", static_cast<unsigned long long>(a),
                    static_cast<int>(place.function.size()), place.function.data(), place.line,
                    static_cast<int>(place.source.size()), place.source.data());
    }

    std::vector<double> perLookup; // microseconds, one per address and round
    perLookup.reserve(addresses.size() * static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; ++r)
        for (std::uint64_t a : addresses) {
            rtl::SourcePlace place{};
            auto t0 = std::chrono::steady_clock::now();
            LookUp(exe, a, place);
            auto t1 = std::chrono::steady_clock::now();
            perLookup.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    std::fprintf(stderr,
                 "%zu addresses x %d rounds: %zu failed, %zu with a function, %zu with a line\n",
                 addresses.size(), rounds, failed, named, lined);
    if (perLookup.empty())
        return 0; // the answers alone
    std::sort(perLookup.begin(), perLookup.end());
    double sum = 0;
    for (double t : perLookup)
        sum += t;
    auto at = [&](double q) {
        return perLookup[std::min(
            perLookup.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(perLookup.size())))];
    };
    std::fprintf(stderr, "per lookup (us): mean %.1f  median %.1f  p90 %.1f  p99 %.1f  max %.1f\n",
                 sum / static_cast<double>(perLookup.size()), at(0.5), at(0.9), at(0.99),
                 perLookup.back());
    return 0;
}
