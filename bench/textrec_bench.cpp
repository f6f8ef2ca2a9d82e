// One record read and one record written through a real TextRec, as the main
// procedure does it: Eof, ReadInteger and ReadlnEnd; WriteInteger and
// WritelnEnd. The record's InOutOp is either the real file transfer on a
// scratch file, or a transfer to and from memory, which leaves only the
// processor work of the text layer.

#include "base/ioresult.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// 1,000,000 random signed 32-bit values with CR LF, as the end-to-end input.
std::string Lines() {
    std::mt19937 gen(1);
    std::string s;
    char buf[16];
    for (int k = 0; k < 1000000; ++k) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int32_t>(gen()));
        s.append(buf, r.ptr);
        s += "\r\n";
    }
    return s;
}

const std::string& Input() {
    static const std::string lines = Lines();
    return lines;
}

// The memory "file": refills come from Input, round and round.
std::size_t MemoryPos = 0;

void MemoryRead(rtl::TextRec& t) {
    const std::string& in = Input();
    if (MemoryPos == in.size())
        MemoryPos = 0;
    const std::size_t n = std::min<std::size_t>(t.BufferSize, in.size() - MemoryPos);
    std::memcpy(t.BufferPtr, in.data() + MemoryPos, n);
    MemoryPos += n;
    t.BufferEnd = static_cast<std::int32_t>(n);
    t.BufferPos = 0;
}

void MemoryWrite(rtl::TextRec& t) {
    benchmark::DoNotOptimize(t.BufferPtr[0]);
    t.BufferPos = 0;
}

std::string ScratchName(const char* what) {
    return "/tmp/textrec_bench_" + std::to_string(::getpid()) + "_" + what;
}

void OpenInput(rtl::TextRec& t, bool inMemory, const std::string& name) {
    if (!inMemory) {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        std::fwrite(Input().data(), 1, Input().size(), f);
        std::fclose(f);
    }
    rtl::Assign(t, rtl::ShortString(inMemory ? std::string("/dev/null") : name));
    rtl::Reset(t);
    if (inMemory) {
        t.InOutOp = MemoryRead;
        MemoryPos = 0;
    }
}

void BM_ReadRecord(benchmark::State& state) {
    const bool inMemory = state.range(0) != 0;
    const std::string name = ScratchName("in");
    static rtl::TextRec f;
    OpenInput(f, inMemory, name);
    std::int32_t x = 0;
    for (auto _ : state) {
        if (rtl::Eof(f)) {
            // Only a real file ends: start it again, outside the timing.
            state.PauseTiming();
            rtl::Close(f);
            rtl::Reset(f);
            state.ResumeTiming();
        }
        rtl::ReadInteger(f, x);
        rtl::ReadlnEnd(f);
        benchmark::DoNotOptimize(x);
    }
    if (rtl::IOResult() != 0)
        state.SkipWithError("a read failed");
    rtl::Close(f);
    std::remove(name.c_str());
    state.SetItemsProcessed(state.iterations());
}

void BM_WriteRecord(benchmark::State& state) {
    const bool inMemory = state.range(0) != 0;
    const std::string name = ScratchName("out");
    static rtl::TextRec g;
    rtl::Assign(g, rtl::ShortString(name));
    rtl::Rewrite(g);
    if (inMemory)
        g.InOutOp = MemoryWrite;
    std::mt19937 gen(1);
    std::int32_t values[1024];
    for (auto& v : values)
        v = static_cast<std::int32_t>(gen());
    std::size_t k = 0;
    for (auto _ : state) {
        rtl::WriteInteger(0, g, values[k & 1023]);
        rtl::WritelnEnd(g);
        if (++k % 1000000 == 0 && !inMemory) {
            // Keep the scratch file small: empty it now and then, untimed.
            state.PauseTiming();
            rtl::Close(g);
            rtl::Rewrite(g);
            state.ResumeTiming();
        }
    }
    if (rtl::IOResult() != 0)
        state.SkipWithError("a write failed");
    rtl::Close(g);
    std::remove(name.c_str());
    state.SetItemsProcessed(state.iterations());
}

// Argument 1: the buffer transfers go to memory; 0: to a real scratch file.
BENCHMARK(BM_ReadRecord)->ArgName("memory")->Arg(1)->Arg(0);
BENCHMARK(BM_WriteRecord)->ArgName("memory")->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
