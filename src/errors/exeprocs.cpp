#include "errors/exeprocs.hpp"

#include "errors/elf_reader.hpp"
#include "errors/pecoff.hpp"

namespace rtl {

namespace {

// Both images are overlaid on FormatData, so growth of either past its 64 bytes must stop the
// build.
static_assert(sizeof(ElfImage) <= sizeof(TExeFile::FormatData));
static_assert(sizeof(PeImage) <= sizeof(TExeFile::FormatData));

bool ReadAt(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    return ReadExeAt(*static_cast<TExeFile*>(ctx), offset, buffer, count);
}

std::uint64_t FileSizeOf(const TExeFile& record) {
    return static_cast<std::uint64_t>(record.FileSizeBytes);
}

// What the format's reader keeps of the headers lives in FormatData.
template <class Image> Image& ImageOf(TExeFile& record) {
    return *reinterpret_cast<Image*>(record.FormatData);
}

bool Found(const TExeFile& record, bool found, std::uint64_t o, std::uint64_t l,
           std::int64_t& offset, std::int64_t& length) {
    if (!found)
        return false;
    offset = static_cast<std::int64_t>(o + record.ImageOffset);
    length = static_cast<std::int64_t>(l);
    return true;
}

} // namespace

bool OpenElf(TExeFile& record) {
    ElfImage& image = ImageOf<ElfImage>(record);
    if (!ElfOpen(ReadAt, &record, FileSizeOf(record), image))
        return false;
    record.SectionCount = image.shnum;
    record.SectionTableOffset = image.shoff;
    record.ProcessAddress = static_cast<std::uintptr_t>(image.preferredBase);
    return true;
}

bool FindSectionElf(TExeFile& record, const ShortString& name, std::int64_t& offset,
                    std::int64_t& length) {
    std::uint64_t o = 0, l = 0;
    const bool found = ElfFindSection(ReadAt, &record, FileSizeOf(record),
                                      ImageOf<ElfImage>(record), name.view(), o, l);
    return Found(record, found, o, l, offset, length);
}

bool OpenPeCoff(TExeFile& record) {
    PeImage& image = ImageOf<PeImage>(record);
    if (!PeOpen(ReadAt, &record, FileSizeOf(record), image))
        return false;
    record.SectionCount = image.sectionCount;
    record.SectionTableOffset = image.sectionTableOffset;
    record.StringTableOffset = image.stringTableOffset;
    record.ProcessAddress = static_cast<std::uintptr_t>(image.imageBase);
    return true;
}

bool FindSectionCoff(TExeFile& record, const ShortString& name, std::int64_t& offset,
                     std::int64_t& length) {
    std::uint64_t o = 0, l = 0;
    const bool found = PeFindSection(ReadAt, &record, FileSizeOf(record), ImageOf<PeImage>(record),
                                     name.view(), o, l);
    return Found(record, found, o, l, offset, length);
}

} // namespace rtl
