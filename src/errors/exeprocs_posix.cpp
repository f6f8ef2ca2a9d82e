// Executables on Linux are ELF files.

#include "errors/elf_reader.hpp"
#include "errors/exefile.hpp"

#include <cstring>

namespace rtl {

namespace {

static_assert(sizeof(ElfImage) <= sizeof(TExeFile::FormatData));

bool ReadAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    return ReadExeAt(*static_cast<TExeFile*>(ctx), offset, buffer, count);
}

ElfImage& ImageOf(TExeFile& record) {
    return *reinterpret_cast<ElfImage*>(record.FormatData);
}

bool OpenElf(TExeFile& record) {
    ElfImage& image = ImageOf(record);
    if (!ElfOpen(ReadAt, &record, static_cast<std::uint64_t>(record.FileSizeBytes), image))
        return false;
    record.SectionCount = image.shnum;
    record.SectionTableOffset = image.shoff;
    record.ProcessAddress = static_cast<std::uintptr_t>(image.preferredBase);
    return true;
}

bool FindSectionElf(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length) {
    std::uint64_t o, l;
    if (!ElfFindSection(ReadAt, &record, static_cast<std::uint64_t>(record.FileSizeBytes),
                        ImageOf(record), name.view(), o, l))
        return false;
    offset = static_cast<std::int64_t>(o + record.ImageOffset);
    length = static_cast<std::int64_t>(l);
    return true;
}

} // namespace

const TExeProcs ExeProcs = {OpenElf, FindSectionElf};

} // namespace rtl
