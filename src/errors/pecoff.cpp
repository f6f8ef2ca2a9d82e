#include "errors/pecoff.hpp"

#include "errors/bytecursor.hpp"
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

// FormatData slot: the size of the string table (its first 32-bit value,
// which counts itself), 0 when the image has none.
constexpr int StringTableSizeSlot = 0;

std::uint64_t FileSize(const TExeFile& record) {
    return static_cast<std::uint64_t>(record.FileSizeBytes);
}

ShortString NameUpToZero(std::span<const std::uint8_t> bytes) {
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return ShortString(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<std::size_t>(end - bytes.begin())));
}

// The name of a header whose 8 bytes begin with '/'.
ShortString LongName(TExeFile& record, const ShortString& shortName) {
    std::int32_t code = 0;
    std::uint32_t n = ValUnsignedInteger(ShortString(shortName.view().substr(1)), code);
    std::uint64_t tableSize = record.FormatData[StringTableSizeSlot];
    if (code != 0 || n >= tableSize)
        return {};
    std::uint64_t at = record.StringTableOffset + n;
    if (at >= FileSize(record))
        return {};
    // A name near the end of the file is read as far as the file goes.
    auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(LongNameRead, FileSize(record) - at));
    std::uint8_t bytes[LongNameRead];
    if (!ReadExeAt(record, at, bytes, count))
        return {};
    return NameUpToZero({bytes, count});
}

} // namespace

bool OpenPeCoff(TExeFile& record) {
    std::uint8_t dos[DosHeaderSize];
    if (record.FileSizeBytes < DosHeaderSize || !ReadExeAt(record, 0, dos, sizeof dos))
        return false;
    ByteCursor d(dos);
    d.Seek(PeHeaderOffsetField);
    std::uint32_t peOffset = d.U32();

    std::uint8_t pe[PeHeadersSize];
    if (!ReadExeAt(record, peOffset, pe, sizeof pe))
        return false;
    ByteCursor c(pe);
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

    record.SectionTableOffset = std::uint64_t{peOffset} + PeHeadersSize;
    record.SectionCount = sectionCount;
    record.StringTableOffset = symbolTable + std::uint64_t{SymbolSize} * symbolCount;
    if (record.StringTableOffset > FileSize(record))
        return false;
    // A stripped image has no symbol table and so no string table: its
    // long names are lost.
    record.FormatData[StringTableSizeSlot] = 0;
    std::uint8_t size[4];
    if (symbolTable != 0 && ReadExeAt(record, record.StringTableOffset, size, sizeof size))
        record.FormatData[StringTableSizeSlot] = ByteCursor(size).U32();
    record.ProcessAddress = imageBase;
    return true;
}

bool FindSectionCoff(TExeFile& record, const ShortString& wanted, std::int64_t& offset,
                     std::int64_t& length) {
    for (std::uint32_t i = 0; i < record.SectionCount; ++i) {
        std::uint8_t header[SectionHeaderSize];
        if (!ReadExeAt(record, record.SectionTableOffset + std::uint64_t{i} * SectionHeaderSize,
                       header, sizeof header))
            return false;
        ByteCursor c(header);
        ShortString name = NameUpToZero(c.Take(8));
        if (!name.empty() && name.at(1) == '/')
            name = LongName(record, name);
        if (name != wanted)
            continue;
        std::uint32_t virtualSize = c.U32();
        c.Skip(4); // virtual address
        std::uint32_t rawSize = c.U32();
        std::uint32_t rawData = c.U32();
        // Raw data is padded to the file alignment; the image holds only
        // VirtualSize bytes of it. Object files leave VirtualSize 0.
        std::uint32_t size = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
        if (rawData > FileSize(record) || size > FileSize(record) - rawData)
            return false;
        offset = static_cast<std::int64_t>(std::uint64_t{rawData} + record.ImageOffset);
        length = size;
        return true;
    }
    return false;
}

} // namespace rtl
