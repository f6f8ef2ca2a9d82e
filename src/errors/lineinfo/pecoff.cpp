#include "errors/lineinfo/pecoff.hpp"

#include "base/shortstring.hpp"
#include "errors/lineinfo/bytecursor.hpp"
#include "textfile/intconv.hpp"

#include <algorithm>
#include <span>

namespace rtl {

namespace {

constexpr std::uint32_t DosHeaderSize = 64;
constexpr std::uint32_t PeHeaderOffsetField = 0x3C;
// The signature, the COFF file header and a 32-bit optional header.
constexpr std::uint32_t PeHeadersSize = 4 + 20 + 224;
constexpr std::uint32_t SymbolSize = 18;
constexpr std::uint32_t SectionHeaderSize = 40;
constexpr std::uint32_t LongNameRead = 256;

ShortString NameUpToZero(std::span<const std::uint8_t> bytes) {
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return ShortString(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<std::size_t>(end - bytes.begin())));
}

// The name of a header whose 8 bytes begin with '/'.
ShortString LongName(ReadAtFn read, void* ctx, std::uint64_t fileSize, const PeImage& image,
                     const ShortString& shortName) {
    std::int32_t code = 0;
    std::uint32_t n = ValUnsignedInteger(ShortString(shortName.view().substr(1)), code);
    if (code != 0 || n >= image.stringTableSize)
        return {};
    std::uint64_t at = image.stringTableOffset + n;
    if (at >= fileSize)
        return {};
    // A name near the end of the file is read as far as the file goes.
    auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(LongNameRead, fileSize - at));
    std::uint8_t bytes[LongNameRead];
    if (!read(ctx, at, bytes, count))
        return {};
    return NameUpToZero({bytes, count});
}

} // namespace

bool PeOpen(ReadAtFn read, void* ctx, std::uint64_t fileSize, PeImage& out) noexcept {
    std::uint8_t dos[DosHeaderSize];
    if (fileSize < DosHeaderSize || !read(ctx, 0, dos, sizeof dos))
        return false;
    SectionBytes dosBytes(dos);
    ByteCursor d(dosBytes);
    d.Seek(PeHeaderOffsetField);
    std::uint32_t peOffset = d.U32();

    std::uint8_t pe[PeHeadersSize];
    if (!read(ctx, peOffset, pe, sizeof pe))
        return false;
    SectionBytes peBytes(pe);
    ByteCursor c(peBytes);
    if (c.U8() != 'P' || c.U8() != 'E' || c.U8() != 0 || c.U8() != 0)
        return false;
    c.Skip(2); // machine
    std::uint16_t sectionCount = c.U16();
    c.Skip(4); // time stamp
    std::uint32_t symbolTable = c.U32();
    std::uint32_t symbolCount = c.U32();
    c.Skip(2 + 2); // optional header size, characteristics
    c.Skip(28);    // optional header up to ImageBase
    std::uint32_t imageBase = c.U32();

    out.sectionTableOffset = std::uint64_t{peOffset} + PeHeadersSize;
    out.sectionCount = sectionCount;
    out.stringTableOffset = symbolTable + std::uint64_t{SymbolSize} * symbolCount;
    if (out.stringTableOffset > fileSize)
        return false;
    // A stripped image has no symbol table and so no string table: its
    // long names are lost.
    out.stringTableSize = 0;
    std::uint8_t size[4];
    if (symbolTable != 0 && read(ctx, out.stringTableOffset, size, sizeof size))
        out.stringTableSize = static_cast<std::uint32_t>(LittleEndian(size, 4));
    out.imageBase = imageBase;
    return true;
}

bool PeFindSection(ReadAtFn read, void* ctx, std::uint64_t fileSize, const PeImage& image,
                   std::string_view wanted, std::uint64_t& offset, std::uint64_t& length) noexcept {
    for (std::uint32_t i = 0; i < image.sectionCount; ++i) {
        std::uint8_t header[SectionHeaderSize];
        if (!read(ctx, image.sectionTableOffset + std::uint64_t{i} * SectionHeaderSize, header,
                  sizeof header))
            return false;
        SectionBytes bytes(header);
        ByteCursor c(bytes);
        ShortString name = NameUpToZero(c.Take(8));
        if (!name.empty() && name.at(1) == '/')
            name = LongName(read, ctx, fileSize, image, name);
        if (name != wanted)
            continue;
        std::uint32_t virtualSize = c.U32();
        c.Skip(4); // virtual address
        std::uint32_t rawSize = c.U32();
        std::uint32_t rawData = c.U32();
        // Raw data is padded to the file alignment; the image holds only
        // VirtualSize bytes of it. Object files leave VirtualSize 0.
        std::uint32_t size = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
        if (rawData > fileSize || size > fileSize - rawData)
            return false;
        offset = rawData;
        length = size;
        return true;
    }
    return false;
}

} // namespace rtl
