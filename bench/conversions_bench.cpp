// The integer conversions against the standard ones, on the same values:
// ValSignedInteger against std::from_chars, Int_Str and StrInteger against
// std::to_chars. Each pass converts a batch of values, so the time per item
// excludes the loop of the benchmark library.

#include "textfile/intconv.hpp"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Both builders return exactly this many entries, so the loops make 1024 calls per pass.
constexpr std::size_t Batch = 1024;

// Random signed 32-bit values, or small ones from 0 to 999.
std::vector<std::int32_t> Values(bool small) {
    // Fixed seeds make repeated calls return the same sequence, so a conversion and its standard
    // counterpart work on equal input.
    std::mt19937 gen(small ? 2 : 1);
    std::vector<std::int32_t> v(Batch);
    // The generator yields unsigned 32-bit values; the cast wraps the upper half to negatives, so
    // 4294967295 becomes -1.
    for (auto& x : v)
        x = small ? static_cast<std::int32_t>(gen() % 1000) : static_cast<std::int32_t>(gen());
    return v;
}

// The numbers of Values as text. Int_Str does the formatting, so both parsing benchmarks depend on
// its output.
std::vector<rtl::ShortString> Texts(bool small) {
    std::vector<rtl::ShortString> texts;
    for (std::int32_t v : Values(small)) {
        rtl::ShortString s;
        rtl::Int_Str(v, s);
        texts.push_back(s);
    }
    return texts;
}

void BM_ValSignedInteger(benchmark::State& state) {
    // Built before the timed loop, so neither generating nor formatting the texts is measured.
    const auto texts = Texts(state.range(0) != 0);
    for (auto _ : state) {
        for (const rtl::ShortString& s : texts) {
            std::int32_t code = 0;
            benchmark::DoNotOptimize(rtl::ValSignedInteger(4, s, code));
            // The error code is kept alive as well as the value, or an inlined call could lose the
            // work of setting it.
            benchmark::DoNotOptimize(code);
        }
    }
    // One iteration is a whole batch: 10 iterations count as 10240 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_FromChars(benchmark::State& state) {
    const auto texts = Texts(state.range(0) != 0);
    for (auto _ : state) {
        for (const rtl::ShortString& s : texts) {
            std::int32_t value = 0;
            // The range is bounded by len, so no terminator is needed.
            auto r = std::from_chars(s.chars, s.chars + s.len, value);
            benchmark::DoNotOptimize(value);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_IntStr(benchmark::State& state) {
    const auto values = Values(state.range(0) != 0);
    // One string serves every call; each result overwrites the last.
    rtl::ShortString s;
    for (auto _ : state) {
        for (std::int32_t v : values) {
            rtl::Int_Str(v, s);
            // Makes the compiler produce the text before the next value overwrites it.
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// As WriteInteger calls it.
void BM_StrInteger(benchmark::State& state) {
    const auto values = Values(state.range(0) != 0);
    rtl::ShortString s;
    for (auto _ : state) {
        for (std::int32_t v : values) {
            rtl::StrInteger(v, -1, s, 255);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_ToChars(benchmark::State& state) {
    const auto values = Values(state.range(0) != 0);
    // The longest text, -2147483648, takes 11 characters, so to_chars cannot run out of room.
    char buf[16];
    for (auto _ : state) {
        for (std::int32_t v : values) {
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            benchmark::DoNotOptimize(buf);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// Argument 0: random signed 32-bit values; 1: 0 to 999.
BENCHMARK(BM_ValSignedInteger)->ArgName("small")->Arg(0)->Arg(1);
// The same two arguments as above, so results can be compared case by case.
BENCHMARK(BM_FromChars)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_IntStr)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_StrInteger)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_ToChars)->ArgName("small")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
