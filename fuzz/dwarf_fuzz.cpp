// The line-table decoder on any tables: each section in a heap block of its
// own size, so that a read outside it is reported, and the same sections
// read once more as a file through the decoder's small windows, which must
// give the same answer. The input: the address (8 bytes, little-endian), the
// sizes of the nine sections (2 bytes each), then the sections in that order.

#include "errors/lineinfo/dwarf/lookup.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SectionCount = 9;

struct File {
    std::vector<std::uint8_t> bytes;
};

bool ReadAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    const auto& f = *static_cast<const File*>(ctx);
    if (offset > f.bytes.size() || count > f.bytes.size() - offset)
        return false;
    std::memcpy(buffer, f.bytes.data() + offset, count);
    return true;
}

bool Same(const rtl::SourcePlace& a, const rtl::SourcePlace& b) {
    return a.line == b.line && a.function.view() == b.function.view() &&
           a.source.view() == b.source.view();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t Head = 8 + 2 * SectionCount;
    if (size < Head)
        return 0;
    std::uint64_t address = 0;
    for (unsigned i = 0; i < 8; ++i)
        address |= std::uint64_t{data[i]} << (8 * i);
    std::vector<std::uint8_t> sections[SectionCount];
    File file;
    rtl::DwarfFileSection where[SectionCount];
    std::size_t at = Head;
    for (std::size_t i = 0; i < SectionCount; ++i) {
        std::size_t n = static_cast<std::size_t>(data[8 + 2 * i] | data[9 + 2 * i] << 8);
        n = std::min(n, size - at);
        sections[i].assign(data + at, data + at + n);
        // A gap before each section in the file, so that a read past one
        // does not simply find the next.
        file.bytes.resize(file.bytes.size() + 16, 0xee);
        where[i] = {file.bytes.size(), n};
        file.bytes.insert(file.bytes.end(), data + at, data + at + n);
        at += n;
    }
    auto span = [&](std::size_t i) {
        return std::span<const std::uint8_t>(sections[i].data(), sections[i].size());
    };
    const rtl::DwarfSections memory{span(0), span(1), span(2), span(3), span(4),
                                    span(5), span(6), span(7), span(8)};
    rtl::DwarfFile onDisk{ReadAt,   &file,    where[0], where[1], where[2], where[3],
                          where[4], where[5], where[6], where[7], where[8]};
    rtl::SourcePlace inMemory{}, fromFile{};
    const bool a = rtl::DwarfLookup(memory, address, inMemory);
    const bool b = rtl::DwarfLookup(onDisk, address, fromFile);
    if (a != b || (a && !Same(inMemory, fromFile))) {
        std::fprintf(
            stderr, "in memory %d: %.*s line %d of %.*s; from the file %d: %.*s line %d of %.*s\n",
            a, static_cast<int>(inMemory.function.size()), inMemory.function.data(), inMemory.line,
            static_cast<int>(inMemory.source.size()), inMemory.source.data(), b,
            static_cast<int>(fromFile.function.size()), fromFile.function.data(), fromFile.line,
            static_cast<int>(fromFile.source.size()), fromFile.source.data());
        std::abort();
    }
    return 0;
}
